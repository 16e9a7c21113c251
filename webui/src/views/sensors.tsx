import { useState } from 'preact/hooks';
import { P, rec } from '../api';
import { Card, Failure, Pending, useAction, useLoad } from '../ui';
import { Readings, useMonitor } from './overview';
import { axisTemp, axisVolt, fmtTemp, fmtVolt } from './units';
import type { Part, Sensor } from '../monitor';

function FixedTemps() {
  const l = useLoad(
    async (c) => {
      // One CPU temperature per processor the board reports.
      const cpus = await c('TolviGetCpuInfo').then(
        (r) => (r.ok ? Number(rec(r.get('cpuInfo')).cpuCount) || 1 : 1),
        () => 1,
      );
      const n = Math.min(Math.max(cpus, 1), 16);
      const [chipset, system, ...cpu] = await Promise.all([
        c('TolviGetChipsetTemp'),
        c('TolviGetSystemTemp'),
        ...Array.from({ length: n }, (_, cpuNr) => c('TolviGetCpuTemp', P({ cpuNr }))),
      ]);
      return {
        cpu: cpu.map((r) => (r.ok ? r.num('cpuTemp') : null)),
        chipset: chipset.ok ? chipset.num('chipsetTemp') : null,
        system: system.ok ? system.num('systemTemp') : null,
      };
    },
    [],
    5000,
  );
  const show = (v: number | null) => (v === null ? '—' : fmtTemp(v));
  return (
    <Card title="Board temperatures" id="fixed-temps">
      <Pending l={l}>
        {(d) => (
          <div class="stats">
            {d.cpu.map((t, i) => (
              <div class="stat" key={i} data-stat={`cpu-temp-${i}`}>
                <span class="label">CPU {d.cpu.length > 1 ? i : ''}</span>
                <b>{show(t)}</b>
              </div>
            ))}
            <div class="stat" data-stat="chipset-temp">
              <span class="label">Chipset</span>
              <b>{show(d.chipset)}</b>
            </div>
            <div class="stat" data-stat="system-temp">
              <span class="label">System</span>
              <b>{show(d.system)}</b>
            </div>
          </div>
        )}
      </Pending>
    </Card>
  );
}

// The list readings with, for each sensor, its own value call.
function SensorTable(props: {
  title: string;
  part: Part<Sensor>;
  valueCall: string;
  nrKey: string;
  outKey: string;
  fmt: (v: number) => string;
}) {
  const [single, setSingle] = useState<Record<number, number>>({});
  const [act, busy] = useAction();
  return (
    <Card title={props.title} sub="each sensor can also be read on its own">
      <Failure error={props.part.error} />
      <table class="table">
        <thead>
          <tr>
            <th>#</th>
            <th>Name</th>
            <th>In the list</th>
            <th>Read alone</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {props.part.list.map((s, i) => (
            <tr key={i}>
              <td>{i}</td>
              <td>{s.name}</td>
              <td>{props.fmt(s.value)}</td>
              <td data-testid={`${props.nrKey}-${i}`}>{single[i] === undefined ? '' : props.fmt(single[i])}</td>
              <td class="right">
                <button
                  class="small"
                  disabled={busy}
                  onClick={async () => {
                    const r = await act(`${s.name || props.title} ${i}`, (c) =>
                      c(props.valueCall, P({ [props.nrKey]: i })),
                      true,
                    );
                    if (r) setSingle((m) => ({ ...m, [i]: r.num(props.outKey) }));
                  }}
                >
                  Read
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {!props.part.error && props.part.list.length === 0 && <div class="muted">None reported.</div>}
    </Card>
  );
}

export function Sensors() {
  const m = useMonitor();
  return (
    <div class="grid">
      <FixedTemps />
      <Readings title="Temperature history" id="temps" part={m.temps} history={m.tempHistory} axis={axisTemp} value={(x) => fmtTemp(x.value)} />
      <SensorTable
        title="Temperature sensors"
        part={m.temps}
        valueCall="TolviGetTempSensorValue"
        nrKey="tempSensorNr"
        outKey="tempSensorValue"
        fmt={fmtTemp}
      />
      <SensorTable
        title="Voltage sensors"
        part={m.volts}
        valueCall="TolviGetVoltageSensorValue"
        nrKey="voltageSensorNr"
        outKey="voltageSensorValue"
        fmt={fmtVolt}
      />
      <Readings title="Voltage history" id="volts" part={m.volts} history={m.voltHistory} axis={axisVolt} value={(x) => fmtVolt(x.value)} />
    </div>
  );
}
