// Triggering a board's watchdog from the page, at a fixed period, for as long
// as the user wants it: the service never triggers it by itself. It runs
// apart from the views, so it goes on while the user looks at other views or
// other boards.
import { call, type Session } from '../api';
import { statusText } from '../status';
import { boardLabel, notify, tokenFor } from '../store';

export interface KeepAlive {
  on: boolean;
  baseUrl: string;
  periodMs: number;
  triggers: number;
  lastAt: number | null;
  lastError: string | null;
}

let state: KeepAlive = { on: false, baseUrl: '', periodMs: 0, triggers: 0, lastAt: null, lastError: null };
let timer: ReturnType<typeof setInterval> | undefined;
const listeners = new Set<(s: KeepAlive) => void>();

function set(next: Partial<KeepAlive>) {
  state = { ...state, ...next };
  listeners.forEach((l) => l(state));
}

export function keepAliveState(): KeepAlive {
  return state;
}

export function onKeepAlive(l: (s: KeepAlive) => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

async function trigger(baseUrl: string) {
  // The token of the moment: a password changed on the page goes on working,
  // and logging out of the board ends the triggers.
  const token = tokenFor(baseUrl);
  if (!token) return stopKeepAlive();
  try {
    const r = await call({ baseUrl, token }, 'TolviWatchdogTrigger');
    if (!state.on || state.baseUrl !== baseUrl) return;
    if (r.ok) set({ triggers: state.triggers + 1, lastAt: Date.now(), lastError: null });
    else set({ lastError: statusText(r.ret) });
  } catch (e) {
    if (state.on) set({ lastError: (e as Error).message });
  }
}

export function startKeepAlive(session: Session, periodMs: number) {
  stopKeepAlive();
  set({ on: true, baseUrl: session.baseUrl, periodMs, triggers: 0, lastAt: null, lastError: null });
  void trigger(session.baseUrl);
  timer = setInterval(() => void trigger(session.baseUrl), periodMs);
}

export function stopKeepAlive() {
  if (timer !== undefined) {
    clearInterval(timer);
    timer = undefined;
    notify(`Stopped triggering the watchdog of ${boardLabel(state.baseUrl)}`, 'warn');
  }
  if (state.on) set({ on: false });
}
