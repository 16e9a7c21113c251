import { useContext, useEffect, useState } from 'preact/hooks';
import { P } from '../api';
import { ask, Card, IntField, KV, Pending, SessionContext, useAction, useInts, useLoad } from '../ui';
import { notify } from '../store';
import { keepAliveState, onKeepAlive, startKeepAlive, stopKeepAlive } from './keepalive';

// The library reports no watchdog state, so the page remembers what it did
// itself, per board, while it is open.
const enabledHere: Record<string, { timeout: number; at: number } | null> = {};

function WatchdogCard() {
  const session = useContext(SessionContext);
  const cap = useLoad(async (c) => (await c('TolviWatchdogGetCap')).expect().num('maxTimeout'));
  const f = useInts({ timeout: 60, period: 20 });
  const [ka, setKa] = useState(keepAliveState());
  const [mine, setMine] = useState(enabledHere[session.baseUrl] ?? null);
  const [act, busy] = useAction();
  useEffect(() => onKeepAlive(setKa), []);
  useEffect(() => {
    if (cap.data && cap.data > 0 && Number(f.vals.timeout) > cap.data) f.set('timeout')(String(cap.data));
  }, [cap.data]);
  const remember = (v: { timeout: number; at: number } | null) => {
    enabledHere[session.baseUrl] = v;
    setMine(v);
  };
  const kaHere = ka.on && ka.baseUrl === session.baseUrl;

  const enable = async () => {
    const timeout = f.read('timeout');
    if (await act(`Enable the watchdog (${timeout})`, (c) => c('TolviWatchdogEnable', P({ timeout })))) {
      remember({ timeout, at: Date.now() });
    }
  };
  const disable = async () => {
    if (await act('Disable the watchdog', (c) => c('TolviWatchdogDisable'))) {
      remember(null);
      if (kaHere) stopKeepAlive();
    }
  };
  const keep = async (on: boolean) => {
    if (!on) {
      const yes =
        !mine ||
        (await ask({
          title: 'Stop triggering the watchdog?',
          text: 'The watchdog is still enabled: unless something else triggers it, the board resets when its time-out runs out.',
          yes: 'Stop triggering',
          danger: true,
        }));
      if (yes) stopKeepAlive();
      return;
    }
    const period = f.read('period');
    if (period <= 0) throw new Error('The period must be at least 1 second');
    startKeepAlive(session, period * 1000);
  };

  return (
    <Card title="Watchdog" wide id="watchdog">
      <Pending l={cap}>
        {(max) => (
          <KV
            rows={[
              ['Longest time-out', <b data-testid="watchdog-max">{max}</b>],
              [
                'Enabled from this page',
                mine
                  ? `yes, with time-out ${mine.timeout}, at ${new Date(mine.at).toLocaleTimeString()}`
                  : 'no (since this page was opened)',
              ],
              [
                'Triggering',
                kaHere
                  ? `every ${ka.periodMs / 1000} s · ${ka.triggers} triggers${ka.lastAt ? `, last at ${new Date(ka.lastAt).toLocaleTimeString()}` : ''}`
                  : 'off',
              ],
            ]}
          />
        )}
      </Pending>
      <p class="muted small" data-testid="watchdog-unknown">
        The board's library reports no watchdog state: whether another client or program has enabled, triggered or
        disabled it, this page cannot know. It knows only what it did itself while open.
      </p>
      {kaHere && ka.lastError && <div class="failure">The last trigger failed: {ka.lastError}</div>}
      <div class="row">
        <IntField call="TolviWatchdogEnable" label="Time-out" name="timeout" value={f.vals.timeout} onInput={f.set('timeout')} width="8em" />
        <button class="primary" disabled={busy} onClick={enable} data-testid="watchdog-enable">
          Enable
        </button>
        <button disabled={busy} onClick={() => act('Trigger the watchdog', (c) => c('TolviWatchdogTrigger'))} data-testid="watchdog-trigger">
          Trigger now
        </button>
        <button disabled={busy} onClick={disable} data-testid="watchdog-disable">
          Disable
        </button>
      </div>
      <h3>Keep it alive from this page</h3>
      <div class="row">
        <IntField label="Trigger every (seconds)" name="period" value={f.vals.period} onInput={f.set('period')} width="12em" />
        <button
          class={kaHere ? 'danger' : ''}
          onClick={() => keep(!kaHere).catch((e: Error) => notify(e.message, 'bad'))}
          data-testid="watchdog-keepalive"
        >
          {kaHere ? 'Stop triggering' : 'Keep triggering'}
        </button>
      </div>
      <p class="muted small">
        Pick a period well below the time-out. Browsers slow down timers of tabs in the background, so keep this tab
        visible while the page keeps a board alive.
      </p>
    </Card>
  );
}

// The states as the Linux board library numbers them (docs/linux-board.md);
// the simulated board takes any number and only records it.
const linuxStates: Record<number, string> = { 1: 'power off', 2: 'reboot', 3: 'suspend', 4: 'hibernate' };
const stateName = (n: number) => (linuxStates[n] ? ` (${linuxStates[n]} on a Linux board)` : '');

function SystemState() {
  const f = useInts({ systemState: 0 });
  const [act, busy] = useAction();
  const go = async () => {
    const systemState = f.read('systemState');
    const yes = await ask({
      title: `Set system state ${systemState}${stateName(systemState)}?`,
      text: `The board is asked to change its system state to ${systemState}. Depending on the state it may shut down, restart or sleep, and stop answering this page.`,
      yes: `Set state ${systemState}`,
      danger: true,
    });
    if (yes) await act(`System state ${systemState}`, (c) => c('TolviSetSystemState', P({ systemState })));
  };
  return (
    <Card title="System state" sub="the numbers and what they do are the board's library's" id="system-state">
      <p class="muted small">
        On a Linux board: 1 power off, 2 reboot, 3 suspend, 4 hibernate, each only where its board description
        allows it. The simulated board takes any number and only records it; another board's library names its
        states in its own documentation. The page passes the number through.
      </p>
      <div class="row">
        <IntField call="TolviSetSystemState" label="State" name="systemState" value={f.vals.systemState} onInput={f.set('systemState')} width="8em" />
        <button class="danger" disabled={busy} onClick={go} data-testid="system-state-set">
          Set state…
        </button>
      </div>
    </Card>
  );
}

export function Watchdog() {
  return (
    <div class="grid">
      <WatchdogCard />
      <SystemState />
    </div>
  );
}
