import { useState } from 'preact/hooks';
import { P, rec } from '../api';
import { cText, fromBase64, hexNumber } from '../bytes';
import { fmtGHz, fmtKB, fmtMB, fmtMHz } from './units';
import { Card, Failure, IntField, KV, Meter, NoneRow, Pending, forEachIndex, useAction, useInts, useLoad } from '../ui';

function CpuInfo() {
  const l = useLoad(async (c) => rec((await c('TolviGetCpuInfo')).expect().get('cpuInfo')));
  return (
    <Card title="Processor">
      <Pending l={l}>
        {(d) => (
          <KV
            rows={[
              ['Name', d.cpuName as string],
              ['CPUs', String(d.cpuCount)],
              ['Cores', String(d.cpuCoreCount)],
              ['Threads', String(d.cpuThreadCount)],
              ['Max core speed', fmtGHz(d.cpuMaxCoreSpeed)],
              ['FSB speed', fmtMHz(d.fsbSpeed)],
              ['L1 / L2 / L3 cache', `${fmtKB(d.l1Cache)} / ${fmtKB(d.l2Cache)} / ${fmtKB(d.l3Cache)}`],
            ]}
          />
        )}
      </Pending>
    </Card>
  );
}

function Frequency() {
  const f = useInts({ freqType: 0 });
  const [freq, setFreq] = useState<string>('');
  const [act, busy] = useAction();
  return (
    <Card title="Frequency">
      <div class="row">
        <IntField call="TolviGetCpuFreq" label="Frequency type" name="freqType" value={f.vals.freqType} onInput={f.set('freqType')} width="9em" />
        <button
          disabled={busy}
          onClick={async () => {
            const r = await act('Read frequency', (c) => c('TolviGetCpuFreq', P({ freqType: f.read('freqType') })), true);
            if (r) setFreq(fmtMHz(r.num('frequency')));
          }}
        >
          Read
        </button>
        <output class="big-value" data-testid="cpu-frequency">
          {freq}
        </output>
      </div>
    </Card>
  );
}

function Performance() {
  const l = useLoad(async (c) => (await c('TolviGetCpuPerformance')).expect().num('performancePercentage'));
  const [val, setVal] = useState<number | null>(null);
  const [act, busy] = useAction();
  const shown = val ?? l.data ?? 0;
  return (
    <Card title="Performance" sub="percentage of the processor's performance">
      <Pending l={l}>
        {(p) => (
          <div class="meter-row">
            <span>Now</span>
            <Meter value={p} max={100} />
            <b data-testid="cpu-performance">{p}%</b>
          </div>
        )}
      </Pending>
      <div class="row">
        <input
          type="range"
          min={0}
          max={100}
          value={shown}
          aria-label="Performance percentage"
          onInput={(e) => setVal(Number((e.target as HTMLInputElement).value))}
        />
        <b>{shown}%</b>
        <button
          class="primary"
          disabled={busy}
          onClick={async () => {
            if (await act('Set performance', (c) => c('TolviSetCpuPerformance', P({ performancePercentage: shown })))) {
              setVal(null);
              l.reload();
            }
          }}
        >
          Set
        </button>
      </div>
    </Card>
  );
}

function States() {
  const l = useLoad(async (c) => {
    const mask = (await c('TolviPerformanceStateCaps')).expect().num('statesMask');
    const current = await c('TolviGetPerformanceState').then(
      (r) => (r.ok ? r.num('state') : null),
      () => null,
    );
    const bits = Array.from({ length: 32 }, (_, b) => b).filter((b) => (mask >>> b) & 1);
    const descs = await forEachIndex(bits.length, (i) =>
      c('TolviGetPerformanceStateDescription', P({ state: bits[i] })).then((r) =>
        r.ok ? cText(fromBase64(r.get('description') as string)) : '',
      ),
    );
    return { mask, current, states: bits.map((b, i) => ({ state: b, desc: typeof descs[i] === 'string' ? descs[i] : '' })) };
  });
  const [act, busy] = useAction();
  return (
    <Card title="Performance states" sub={l.data && `supported: ${hexNumber(l.data.mask, 8)}`} wide>
      <Pending l={l}>
        {(d) => (
          <table class="table">
            <thead>
              <tr>
                <th>State</th>
                <th>Description</th>
                <th />
              </tr>
            </thead>
            <tbody>
              <NoneRow when={d.states.length === 0} columns={3}>
                The board reports no performance states.
              </NoneRow>
              {d.states.map((s) => (
                <tr key={s.state} class={s.state === d.current ? 'current' : ''}>
                  <td>
                    {s.state} {s.state === d.current && <span class="badge ok">current</span>}
                  </td>
                  <td>{s.desc}</td>
                  <td class="right">
                    <button
                      class="small"
                      disabled={busy || s.state === d.current}
                      onClick={async () => {
                        if (await act(`Set state ${s.state}`, (c) => c('TolviSetPerformanceState', P({ state: s.state }))))
                          l.reload();
                      }}
                    >
                      Use
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Pending>
    </Card>
  );
}

function Memory() {
  const l = useLoad(async (c) => {
    const info = rec((await c('TolviGetMemoryInfo')).expect().get('memoryInfo'));
    const n = await c('TolviGetMemoryModuleCount').then(
      (r) => (r.ok ? r.num('memoryModuleCount') : 0),
      () => 0,
    );
    const modules = await forEachIndex(n, async (i) =>
      rec((await c('TolviGetMemoryModuleInfo', P({ moduleNr: i }))).expect().get('memoryModule')),
    );
    return { info, modules };
  });
  return (
    <Card title="Memory" wide>
      <Pending l={l}>
        {(d) => (
          <>
            <div class="meter-row">
              <span>Used</span>
              <Meter value={Number(d.info.memTotal) - Number(d.info.memFree)} max={Number(d.info.memTotal)} />
              <b>
                {fmtMB(Number(d.info.memTotal) - Number(d.info.memFree))} / {fmtMB(d.info.memTotal)}
              </b>
            </div>
            <KV
              rows={[
                ['Type', d.info.memType as string],
                ['Speed', `${d.info.memSpeed} MT/s`],
                ['Free', fmtMB(d.info.memFree)],
              ]}
            />
            <h3>Modules</h3>
            <table class="table">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Size</th>
                  <th>Manufacturer</th>
                  <th>Part number</th>
                  <th>Serial number</th>
                </tr>
              </thead>
              <tbody>
                {d.modules.map((m, i) =>
                  m instanceof Error ? (
                    <tr key={i}>
                      <td>{i}</td>
                      <td colSpan={4}>
                        <Failure error={m} />
                      </td>
                    </tr>
                  ) : (
                    <tr key={i}>
                      <td>{i}</td>
                      <td>{fmtMB(m.moduleSize)}</td>
                      <td>{String(m.manufacturer)}</td>
                      <td>{String(m.partNumber)}</td>
                      <td>{String(m.serialNumber)}</td>
                    </tr>
                  ),
                )}
              </tbody>
            </table>
          </>
        )}
      </Pending>
    </Card>
  );
}

export function Cpu() {
  return (
    <div class="grid">
      <CpuInfo />
      <Performance />
      <Frequency />
      <States />
      <Memory />
    </div>
  );
}
