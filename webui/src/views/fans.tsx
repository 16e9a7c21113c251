import { useState } from 'preact/hooks';
import { P } from '../api';
import { type Fan, refreshMonitor } from '../monitor';
import { Card, Failure, IntField, KV, Meter, Pending, useAction, useInts, useLoad } from '../ui';
import { FAN_MANUAL_RPM, FAN_THERMAL_CRUISE, fanModeName, fanPowerModeName } from './codes';
import { useMonitor } from './overview';

type Mode = 'pwm' | 'rpm' | 'cruise';
const MODES: [Mode, string][] = [
  ['pwm', 'Manual PWM'],
  ['rpm', 'Manual speed'],
  ['cruise', 'Thermal cruise'],
];

// One numbered fan: its own speed and mode calls (read when the card opens,
// after a change and on request; the live list feeds the overview), and its
// three control modes.
function FanCard({ nr, live }: { nr: number; live: Fan }) {
  const l = useLoad(
    async (c) => {
      const [speed, mode] = await Promise.all([
        c('TolviGetFanSpeed', P({ fanNr: nr })),
        c('TolviGetFanMode', P({ fanNr: nr })),
      ]);
      speed.expect();
      return { pwm: speed.num('pwm'), rpm: speed.num('rpm'), mode: mode.ok ? mode.num('fanMode') : null };
    },
    [nr],
  );
  const [mode, setMode] = useState<Mode>(
    live.method === FAN_MANUAL_RPM ? 'rpm' : live.method === FAN_THERMAL_CRUISE ? 'cruise' : 'pwm',
  );
  const f = useInts({ targetPwm: live.pwm, targetRpm: 2000, targetTemp: 50, toleranceTemp: 5 });
  const [act, busy] = useAction();

  async function apply() {
    const done = await act(`Fan ${nr}`, async (c) => {
      if (mode === 'pwm') return c('TolviSetFanModeManual', P({ fanNr: nr, targetPwm: f.read('targetPwm') }));
      if (mode === 'rpm') return c('TolviSetFanModeManualRpm', P({ fanNr: nr, targetRpm: f.read('targetRpm') }));
      return c(
        'TolviSetFanModeThermalCruise',
        P({ fanNr: nr, targetTemp: f.read('targetTemp'), toleranceTemp: f.read('toleranceTemp') }),
      );
    });
    if (done) {
      l.reload();
      refreshMonitor();
    }
  }

  const pwm = Number(f.vals.targetPwm) || 0;
  return (
    <Card
      title={live.name || `Fan ${nr}`}
      sub={`fan ${nr} · ${live.rpm} rpm now · ${fanModeName(live.method)} · ${fanPowerModeName(live.powerMode)}`}
      id={`fan-${nr}`}
      actions={
        <button class="ghost small" onClick={l.reload}>
          Read
        </button>
      }
    >
      <Pending l={l}>
        {(d) => (
          <div class="fan-now" data-testid={`fan-${nr}-now`}>
            <div>
              <span class="label">Speed</span>
              <b data-testid={`fan-${nr}-rpm`}>{d.rpm} rpm</b>
            </div>
            <div>
              <span class="label">PWM</span>
              <b data-testid={`fan-${nr}-pwm`}>{d.pwm}</b>
              <Meter value={d.pwm} max={255} />
            </div>
            <div>
              <span class="label">Mode</span>
              <b data-testid={`fan-${nr}-mode`}>{d.mode === null ? '—' : fanModeName(d.mode)}</b>
            </div>
          </div>
        )}
      </Pending>
      <div class="tabs" role="tablist">
        {MODES.map(([m, label]) => (
          <button
            key={m}
            role="tab"
            aria-selected={mode === m}
            class={mode === m ? 'tab on' : 'tab'}
            onClick={() => setMode(m)}
            data-testid={`fan-${nr}-tab-${m}`}
          >
            {label}
          </button>
        ))}
      </div>
      <div class="row">
        {mode === 'pwm' && (
          <>
            <input
              type="range"
              min={0}
              max={255}
              value={pwm}
              aria-label="PWM"
              onInput={(e) => f.set('targetPwm')((e.target as HTMLInputElement).value)}
            />
            <IntField call="TolviSetFanModeManual" label="PWM" name="targetPwm" value={f.vals.targetPwm} onInput={f.set('targetPwm')} width="8em" />
          </>
        )}
        {mode === 'rpm' && <IntField call="TolviSetFanModeManualRpm" label="Target speed (rpm)" name="targetRpm" value={f.vals.targetRpm} onInput={f.set('targetRpm')} />}
        {mode === 'cruise' && (
          <>
            <IntField call="TolviSetFanModeThermalCruise" label="Target temperature" name="targetTemp" value={f.vals.targetTemp} onInput={f.set('targetTemp')} />
            <IntField call="TolviSetFanModeThermalCruise" label="Tolerance" name="toleranceTemp" value={f.vals.toleranceTemp} onInput={f.set('toleranceTemp')} />
          </>
        )}
        <button class="primary" disabled={busy} onClick={apply} data-testid={`fan-${nr}-apply`}>
          Apply
        </button>
      </div>
    </Card>
  );
}

// "System fan" within a sentence, "CPU fan" as it is.
const lowerFirst = (t: string) => (/^[A-Z][a-z]/.test(t) ? t[0].toLowerCase() + t.slice(1) : t);

// The CPU fan and the system fan, which the library knows by their role and
// which are also among the numbered fans; the library does not say which, so
// the page names the one numbered fan whose name says the role, if one does.
// Their speed is read with every refresh of the list, so both agree.
function RoleFan(props: {
  title: string;
  id: string;
  match: RegExp;
  fans: Fan[];
  tick: number;
  get: string;
  out: string;
  setPwm: string;
  pwmKey: string;
  setRpm: string;
  rpmKey: string;
}) {
  const l = useLoad(async (c) => (await c(props.get)).expect().num(props.out), [props.tick]);
  const matches = props.fans.map((f, i) => ({ f, i })).filter((x) => props.match.test(x.f.name));
  const same = matches.length === 1 ? matches[0] : null;
  // The library reads back no PWM by role: the numbered fan's is the best
  // there is, else the user types one.
  const f = useInts({ pwm: same ? same.f.pwm : '', rpm: 2000 });
  const [act, busy] = useAction();
  const set = async (name: string, key: string, value: () => number) => {
    if (await act(props.title, (c) => c(name, P({ [key]: value() })))) {
      l.reload();
      refreshMonitor();
    }
  };
  return (
    <Card
      title={`${props.title}, by its role`}
      id={props.id}
      sub={
        same
          ? `the library's ${lowerFirst(props.title)}: most likely fan ${same.i} "${same.f.name}" above, the same fan set another way`
          : `the library's ${lowerFirst(props.title)}; which of the numbered fans it is, the library does not say`
      }
    >
      <Pending l={l}>{(rpm) => <KV rows={[['Speed', <b data-testid={`${props.id}-rpm`}>{rpm} rpm</b>]]} />}</Pending>
      <div class="row">
        <IntField call={props.setPwm} label="PWM" name={props.pwmKey} value={f.vals.pwm} onInput={f.set('pwm')} width="8em" />
        <button disabled={busy} onClick={() => set(props.setPwm, props.pwmKey, () => f.read('pwm'))}>
          Set PWM
        </button>
      </div>
      <div class="row">
        <IntField call={props.setRpm} label="Target speed (rpm)" name={props.rpmKey} value={f.vals.rpm} onInput={f.set('rpm')} width="8em" />
        <button disabled={busy} onClick={() => set(props.setRpm, props.rpmKey, () => f.read('rpm'))}>
          Set speed
        </button>
      </div>
    </Card>
  );
}

export function Fans() {
  const m = useMonitor();
  return (
    <div class="grid">
      {m.fans.error && (
        <Card title="Fans" wide>
          <Failure error={m.fans.error} />
        </Card>
      )}
      {!m.fans.error && m.tick === 0 && <div class="loading">Loading…</div>}
      {!m.fans.error && m.tick > 0 && m.fans.list.length === 0 && <Card title="Fans">No numbered fans reported.</Card>}
      {m.fans.list.map((fan, i) => (
        <FanCard key={i} nr={i} live={fan} />
      ))}
      {m.tick > 0 && (
        <>
      <RoleFan
        title="CPU fan"
        id="cpu-fan"
        match={/cpu/i}
        fans={m.fans.list}
        tick={m.tick}
        get="TolviGetCpuFanSpeed"
        out="cpuFanRpm"
        setPwm="TolviSetCpuFanSpeed"
        pwmKey="cpuFanSpeedPwm"
        setRpm="TolviSetCpuFanSpeedRpm"
        rpmKey="cpuFanSpeedRpm"
      />
      <RoleFan
        title="System fan"
        id="system-fan"
        match={/sys/i}
        fans={m.fans.list}
        tick={m.tick}
        get="TolviGetSystemFanSpeed"
        out="systemFanRpm"
        setPwm="TolviSetSystemFanSpeed"
        pwmKey="systemFanSpeedPwm"
        setRpm="TolviSetSystemFanSpeedRpm"
        rpmKey="systemFanSpeedRpm"
      />
        </>
      )}
    </div>
  );
}
