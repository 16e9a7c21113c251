import { P } from '../api';
import { Card, type Caller, Failure, forEachIndex, Pending, useAction, useLoad } from '../ui';
import { DIRECTION_IN, DIRECTION_OUT, directionName } from './codes';

interface Pin {
  isInput: number | null;
  isOutput: number | null;
  direction: number | null;
  level: number | null;
}

async function readPin(c: Caller, gpioNr: number): Promise<Pin> {
  const p = P({ gpioNr });
  const [caps, dir, level] = await Promise.all([
    c('TolviGpioGetDirectionCaps', p),
    c('TolviGpioGetDirection', p),
    c('TolviGpioGetLevel', p),
  ]);
  return {
    isInput: caps.ok ? caps.num('isInput') : null,
    isOutput: caps.ok ? caps.num('isOutput') : null,
    direction: dir.ok ? dir.num('direction') : null,
    level: level.ok ? level.num('level') : null,
  };
}

function PinRow({ nr, pin, reload }: { nr: number; pin: Pin | Error; reload: () => void }) {
  const [act, busy] = useAction();
  if (pin instanceof Error) {
    return (
      <tr>
        <td>{nr}</td>
        <td colSpan={4}>
          <Failure error={pin} />
        </td>
      </tr>
    );
  }
  const setDir = async (direction: number) => {
    if (await act(`GPIO ${nr} direction`, (c) => c('TolviGpioSetDirection', P({ gpioNr: nr, direction })))) reload();
  };
  const toggle = async () => {
    const level = pin.level ? 0 : 1;
    if (await act(`GPIO ${nr} level ${level}`, (c) => c('TolviGpioSetLevel', P({ gpioNr: nr, level })))) reload();
  };
  const caps = [pin.isInput ? 'in' : '', pin.isOutput ? 'out' : ''].filter(Boolean).join(' / ') || 'none';
  return (
    <tr data-gpio={nr}>
      <td>{nr}</td>
      <td class="muted">{pin.isInput === null ? '—' : caps}</td>
      <td>
        <div class="seg" role="group" aria-label={`GPIO ${nr} direction`}>
          <button
            class={pin.direction === DIRECTION_IN ? 'on' : ''}
            disabled={busy || pin.isInput === 0}
            onClick={() => setDir(DIRECTION_IN)}
          >
            In
          </button>
          <button
            class={pin.direction === DIRECTION_OUT ? 'on' : ''}
            disabled={busy || pin.isOutput === 0}
            onClick={() => setDir(DIRECTION_OUT)}
          >
            Out
          </button>
        </div>
        <span class="muted small"> {directionName(pin.direction)}</span>
      </td>
      <td>
        <span class={'led' + (pin.level ? ' on' : '')} aria-hidden="true" />
        <b data-testid={`gpio-${nr}-level`}>{pin.level === null ? '—' : pin.level ? 'High' : 'Low'}</b>
        <span class="muted small"> ({pin.level ?? '—'})</span>
      </td>
      <td class="right">
        <button
          class="small"
          disabled={busy || pin.level === null || pin.isOutput === 0}
          title={pin.direction === DIRECTION_IN ? 'An input reads the outside level; the level set is driven once the pin is an output' : undefined}
          onClick={toggle}
          data-testid={`gpio-${nr}-toggle`}
        >
          Toggle
        </button>
      </td>
    </tr>
  );
}

export function Gpio() {
  const l = useLoad(async (c) => {
    const n = (await c('TolviGpioGetCount')).expect().num('gpioCount');
    return { n, pins: await forEachIndex(n, (i) => readPin(c, i)) };
  });
  return (
    <div class="grid">
      <Card title="GPIO pins" sub={l.data && `${l.data.n} pins`} wide actions={<button class="ghost small" onClick={l.reload}>Refresh</button>}>
        <Pending l={l}>
          {(d) => (
            <>
              {d.n > d.pins.length && <div class="muted small">Showing the first {d.pins.length} pins; the console reaches all.</div>}
              <table class="table">
                <thead>
                  <tr>
                    <th>Pin</th>
                    <th>Can be</th>
                    <th>Direction</th>
                    <th>Level</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {d.pins.map((p, i) => (
                    <PinRow key={i} nr={i} pin={p} reload={l.reload} />
                  ))}
                </tbody>
              </table>
            </>
          )}
        </Pending>
      </Card>
    </div>
  );
}
