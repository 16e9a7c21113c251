import { P, rec } from '../api';
import { Card, type Caller, Failure, forEachIndex, KV, Meter, Pending, useLoad } from '../ui';
import { statusText } from '../status';
import { batteryChargeStateName, batteryPowerStateName } from './codes';
import { fmtDuration } from './units';

async function readBattery(c: Caller, slotNr: number) {
  const [info, state] = await Promise.all([
    c('TolviGetBatteryInfo', P({ slotNr })),
    c('TolviGetBatteryState', P({ slotNr })),
  ]);
  if (!info.ok && !state.ok) info.expect();
  const note = !info.ok ? `Battery data: ${statusText(info.ret)}` : !state.ok ? `Battery state: ${statusText(state.ret)}` : '';
  return {
    info: info.ok ? rec(info.get('batteryInfo')) : null,
    state: state.ok ? rec(state.get('batteryState')) : null,
    note,
  };
}

// Battery values in the simulated board's units (those of the board's
// platform); -1 is an unknown time.
const unit = (v: unknown, u: string) => (v === undefined ? '' : `${v}${u ? ' ' + u : ''}`);
const time = (v: unknown) => (v === undefined ? '' : Number(v) < 0 ? 'unknown' : fmtDuration(Number(v)));

function Battery({ slotNr, b }: { slotNr: number; b: Awaited<ReturnType<typeof readBattery>> | Error }) {
  if (b instanceof Error) {
    return (
      <Card title={`Battery ${slotNr}`}>
        <Failure error={b} />
      </Card>
    );
  }
  const i = b.info ?? {};
  const s = b.state ?? {};
  const full = Number(i.fullyChargedCapacity) || 0;
  const left = Number(s.remainingCapacity) || 0;
  return (
    <Card title={String(i.deviceName || `Battery ${slotNr}`)} sub={`slot ${slotNr}`} id={`battery-${slotNr}`}>
      {b.note && <div class="failure">{b.note}</div>}
      {b.state && full > 0 && (
        <div class="meter-row">
          <span>Charge</span>
          <Meter value={left} max={full} />
          <b>{Math.round((left / full) * 100)}%</b>
        </div>
      )}
      <KV
        rows={[
          ['Type', i.type as string],
          ['Serial number', i.serialNumber as string],
          ['Designed voltage', unit(i.designedVoltage, 'mV')],
          ['Designed capacity', unit(i.designedCapacity, 'mWh')],
          ['Full charge capacity', unit(i.fullyChargedCapacity, 'mWh')],
          ['Cycles', unit(i.cycleCount, '')],
        ]}
      />
      <h3>Now</h3>
      <KV
        rows={[
          ['Power', batteryPowerStateName(s.powerState as number)],
          ['Charge state', batteryChargeStateName(s.chargeState as number)],
          ['Remaining capacity', unit(s.remainingCapacity, 'mWh')],
          ['Voltage', unit(s.currentVoltage, 'mV')],
          ['Rate', unit(s.rate, 'mW')],
          ['Remaining time', time(s.remainingTime)],
          ['Time on a full battery', time(s.fullBatteryRemainingTime)],
        ]}
      />
    </Card>
  );
}

export function Batteries() {
  const l = useLoad(
    async (c) => {
      const n = (await c('TolviGetBatteryCount')).expect().num('batteryCount');
      return { n, list: await forEachIndex(n, (slot) => readBattery(c, slot)) };
    },
    [],
    10000,
  );
  return (
    <div class="grid">
      <Pending l={l}>
        {(d) =>
          d.n <= 0 ? (
            <Card title="Batteries">No batteries reported.</Card>
          ) : (
            d.list.map((b, i) => <Battery key={i} slotNr={i} b={b} />)
          )
        }
      </Pending>
    </div>
  );
}
