import { useEffect, useState } from 'preact/hooks';
import { rec } from '../api';
import { hexNumber } from '../bytes';
import { Chart, Legend } from '../chart';
import { type MonitorState, monitorState, onMonitor, type Part, type Series, refreshMonitor } from '../monitor';
import { Card, Failure, KV, Meter, Pending, useAction, useLoad } from '../ui';
import { axisTemp, axisVolt, fmtDuration, fmtGHz, fmtMB, fmtTemp, fmtVolt } from './units';

export function useMonitor(): MonitorState {
  const [s, setS] = useState(monitorState());
  useEffect(() => onMonitor(setS), []);
  return s;
}

function Identity() {
  const l = useLoad(async (c) => {
    const [board, lib] = await Promise.allSettled([c('TolviGetBoardInfo'), c('TolviGetLibVersion')]);
    if (board.status === 'rejected' && lib.status === 'rejected') throw board.reason;
    return {
      board: board.status === 'fulfilled' ? rec(board.value.expect().get('boardInfo')) : null,
      lib: lib.status === 'fulfilled' ? rec(lib.value.expect().get('libVersion')) : null,
      error: [board, lib].find((x) => x.status === 'rejected') as PromiseRejectedResult | undefined,
    };
  });
  return (
    <Card title="Board" id="identity">
      <Pending l={l}>
        {(d) => (
          <>
            <KV
              rows={[
                ['Manufacturer', d.board?.boardManufacturer as string],
                ['Board', d.board?.boardName as string],
                ['Version', d.board?.boardVersion as string],
                ['Serial number', d.board?.boardSerialNumber as string],
                ['BIOS', [d.board?.biosVersion, d.board?.biosDate].filter(Boolean).join(' · ')],
                [
                  'Library',
                  d.lib ? (
                    <>
                      {String(d.lib.TolviVersionText ?? '')}{' '}
                      <span class="muted">
                        ({String(d.lib.TolviVersion)} · {hexNumber(Number(d.lib.TolviVersion), 8)})
                      </span>
                    </>
                  ) : (
                    ''
                  ),
                ],
              ]}
            />
            {d.error && <Failure error={d.error.reason} />}
          </>
        )}
      </Pending>
    </Card>
  );
}

function Health({ upTime }: { upTime: number | null }) {
  const [act, busy] = useAction();
  const l = useLoad(
    async (c) => {
      const [boot, intr] = await Promise.all([c('TolviGetBootCounter'), c('TolviGetIntruderStatus')]);
      return { boot: boot.expect().num('bootCount'), intruder: intr.expect().num('intruderStatus') };
    },
    [],
    15000,
  );
  return (
    <Card title="Status" id="status">
      <div class="stats">
        <div class="stat" data-stat="uptime">
          <span class="label">Up-time</span>
          <b>{upTime === null ? '—' : fmtDuration(upTime)}</b>
          <span class="muted small">{upTime === null ? '' : `${upTime} s`}</span>
        </div>
        <Pending l={l}>
          {(d) => (
            <>
              <div class="stat" data-stat="boots">
                <span class="label">Boot counter</span>
                <b>{d.boot}</b>
              </div>
              <div class={'stat' + (d.intruder ? ' alarm' : '')} data-stat="intruder">
                <span class="label">Chassis intruder</span>
                <b>{d.intruder ? 'Intrusion detected' : 'No intrusion'}</b>
                <span class="muted small">status {d.intruder}</span>
                <button
                  class="small"
                  data-testid="intruder-reset"
                  disabled={busy}
                  onClick={async () => {
                    if (await act('Reset intruder status', (c) => c('TolviResetIntruderStatus'))) l.reload();
                  }}
                >
                  Reset
                </button>
              </div>
            </>
          )}
        </Pending>
      </div>
    </Card>
  );
}

function CpuMemory() {
  const l = useLoad(
    async (c) => {
      const [cpu, perf, mem] = await Promise.allSettled([
        c('TolviGetCpuInfo'),
        c('TolviGetCpuPerformance'),
        c('TolviGetMemoryInfo'),
      ]);
      if (cpu.status === 'rejected' && mem.status === 'rejected') throw cpu.reason;
      const ok = <T,>(r: PromiseSettledResult<T>) => (r.status === 'fulfilled' ? r.value : null);
      return {
        cpu: ok(cpu)?.ok ? rec(ok(cpu)!.get('cpuInfo')) : null,
        perf: ok(perf)?.ok ? ok(perf)!.num('performancePercentage') : null,
        mem: ok(mem)?.ok ? rec(ok(mem)!.get('memoryInfo')) : null,
      };
    },
    [],
    6000,
  );
  return (
    <Card title="CPU and memory" id="cpu" actions={<a href="#/cpu">Details</a>}>
      <Pending l={l}>
        {(d) => {
          const total = Number(d.mem?.memTotal ?? 0);
          const free = Number(d.mem?.memFree ?? 0);
          return (
            <>
              <KV
                rows={[
                  ['Processor', d.cpu?.cpuName as string],
                  [
                    'Cores',
                    d.cpu ? `${d.cpu.cpuCount} × ${d.cpu.cpuCoreCount} cores, ${d.cpu.cpuThreadCount} threads` : '',
                  ],
                  ['Max core speed', d.cpu ? fmtGHz(d.cpu.cpuMaxCoreSpeed) : ''],
                ]}
              />
              {d.perf !== null && (
                <div class="meter-row" data-meter="performance">
                  <span>Performance</span>
                  <Meter value={d.perf} max={100} />
                  <b>{d.perf}%</b>
                </div>
              )}
              {d.mem && (
                <div class="meter-row" data-meter="memory">
                  <span>Memory</span>
                  <Meter value={total - free} max={total} />
                  <b>
                    {fmtMB(total - free)} / {fmtMB(total)}
                  </b>
                </div>
              )}
              {d.mem && (
                <div class="muted small">
                  {String(d.mem.memType)} · {String(d.mem.memSpeed)} MT/s · {fmtMB(free)} free
                </div>
              )}
            </>
          );
        }}
      </Pending>
    </Card>
  );
}

export function Readings<T extends { name: string }>(props: {
  title: string;
  id: string;
  part: Part<T>;
  history: Series;
  axis: (v: number) => string;
  value: (x: T) => string;
  link?: string;
  // One chart per reading, each on its own scale: rails of 1 V and 12 V
  // on one axis would both look flat.
  apart?: boolean;
}) {
  const { part } = props;
  return (
    <Card
      title={props.title}
      id={props.id}
      wide
      sub={`${part.list.length} ${part.list.length === 1 ? 'reading' : 'readings'}`}
      actions={props.link && <a href={props.link}>Controls</a>}
    >
      {part.error && part.list.length > 0 ? (
        <div class="muted small stale">Not refreshed: {part.error.message}</div>
      ) : (
        <Failure error={part.error} />
      )}
      {part.list.length > 0 && (
        <div class="readings">
          <Legend names={part.list.map((x, i) => x.name || `#${i}`)} values={part.list.map(props.value)} />
          {props.apart ? (
            <div class="charts-apart">
              {props.history.names.map((name, i) => (
                <div key={name + i} data-chart={name}>
                  <div class="muted small">{name}</div>
                  <Chart
                    series={{ names: [name], t: props.history.t, ys: [props.history.ys[i]] }}
                    axis={props.axis}
                    height={110}
                    first={i}
                  />
                </div>
              ))}
            </div>
          ) : (
            <Chart series={props.history} axis={props.axis} />
          )}
        </div>
      )}
      {!part.error && part.list.length === 0 && <div class="muted">None reported.</div>}
    </Card>
  );
}

export function Overview() {
  const m = useMonitor();
  useEffect(() => refreshMonitor(), []);
  return (
    <div class="grid">
      <Identity />
      <Health upTime={m.upTime} />
      <CpuMemory />
      <Readings title="Temperatures" id="temps" part={m.temps} history={m.tempHistory} axis={axisTemp} value={(x) => fmtTemp(x.value)} />
      <Readings title="Voltages" id="volts" part={m.volts} history={m.voltHistory} axis={axisVolt} value={(x) => fmtVolt(x.value)} apart />
      <Readings
        title="Fans"
        id="fans"
        part={m.fans}
        history={m.fanHistory}
        axis={String}
        value={(x) => `${x.rpm} rpm · PWM ${x.pwm}`}
        link="#/fans"
      />
    </div>
  );
}
