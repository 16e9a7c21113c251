// Live readings of the board: the sensor and fan lists are fetched every few
// seconds with one call each (the counts only now and then), and the recent
// history is kept for the charts while the page is open.
import { call, CallFailure, P, type Params, recs, type Result, type Session, type Value } from './api';

export const HISTORY = 120;
export const PERIOD_MS = 3000;
const COUNT_EVERY = 10; // ticks between two reads of the counts

export interface Series {
  names: string[];
  t: number[]; // seconds since the epoch
  ys: number[][];
}

export interface Part<T> {
  list: T[];
  error: Error | null;
}

export interface Sensor {
  name: string;
  value: number;
}
export interface Fan {
  name: string;
  rpm: number;
  pwm: number;
  powerMode: number;
  method: number;
}

export interface MonitorState {
  temps: Part<Sensor>;
  volts: Part<Sensor>;
  fans: Part<Fan>;
  tempHistory: Series;
  voltHistory: Series;
  fanHistory: Series;
  upTime: number | null;
  lastOk: number | null;
  tick: number;
}

const emptySeries = (): Series => ({ names: [], t: [], ys: [] });

function fresh(): MonitorState {
  return {
    temps: { list: [], error: null },
    volts: { list: [], error: null },
    fans: { list: [], error: null },
    tempHistory: emptySeries(),
    voltHistory: emptySeries(),
    fanHistory: emptySeries(),
    upTime: null,
    lastOk: null,
    tick: 0,
  };
}

let state = fresh();
let session: Session | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
let counts: Record<string, number | Error> = {};
const listeners = new Set<(s: MonitorState) => void>();

export function monitorState(): MonitorState {
  return state;
}

export function onMonitor(l: (s: MonitorState) => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

let stateOf: string | null = null; // the board whose readings `state` holds

export function startMonitor(s: Session) {
  stopMonitor();
  session = s;
  // The same board with a new password keeps its history.
  if (stateOf !== s.baseUrl) state = fresh();
  stateOf = s.baseUrl;
  counts = {};
  schedule(0);
}

// Each round of polling has a number; only the latest round's readings are
// kept and only it schedules the next, so a refresh asked for while a round
// is under way neither doubles the polling nor adds readings out of order.
let round = 0;

function schedule(delayMs: number) {
  clearTimeout(timer);
  const r = ++round;
  timer = setTimeout(() => void poll(r), delayMs);
}

export function stopMonitor() {
  clearTimeout(timer);
  timer = undefined;
  round++;
  session = null;
}

// Reads the counts again at the next poll, e.g. after the page changed a
// device's state.
export function refreshMonitor() {
  counts = {};
  if (session) schedule(0);
}

function push(series: Series, t: number, items: { name: string; y: number }[]): Series {
  const names = items.map((x, i) => x.name || `#${i}`);
  const same = names.length === series.names.length && names.every((n, i) => n === series.names[i]);
  const base = same ? series : { names, t: [], ys: names.map(() => []) };
  const cut = base.t.length >= HISTORY ? 1 : 0;
  return {
    names,
    t: [...base.t.slice(cut), t],
    ys: base.ys.map((ys, i) => [...ys.slice(cut), items[i].y]),
  };
}

async function count(s: Session, name: string, key: string): Promise<number> {
  const cached = counts[key];
  if (typeof cached === 'number') return cached;
  if (cached instanceof CallFailure && cached.kind === 'unknown') throw cached;
  try {
    const n = (await call(s, name)).expect().num(key);
    counts[key] = n;
    return n;
  } catch (e) {
    counts[key] = e as Error;
    throw e;
  }
}

async function list(s: Session, countCall: string, key: string, listCall: string, outKey: string) {
  const n = await count(s, countCall, key);
  const params: Params = P({ [key]: Math.max(0, Math.min(n, 512)) });
  const r: Result = (await call(s, listCall, params)).expect();
  return recs(r.get(outKey) as Value);
}

async function poll(r: number) {
  const s = session;
  if (!s) return;
  if (!document.hidden) {
    if (state.tick % COUNT_EVERY === 0) counts = {};
    const [temps, volts, fans, up] = await Promise.allSettled([
      list(s, 'TolviGetTempSensorCount', 'tempSensorCount', 'TolviGetTempSensorList', 'tempSensors'),
      list(s, 'TolviGetVoltageSensorCount', 'voltageSensorCount', 'TolviGetVoltageSensorList', 'voltageSensors'),
      list(s, 'TolviGetFanCount', 'fanCount', 'TolviGetFanList', 'fans'),
      call(s, 'TolviSystemUpTime'),
    ]);
    if (r !== round) return;
    const t = Date.now() / 1000;
    const next: MonitorState = { ...state, tick: state.tick + 1 };
    // A failed refresh keeps the last readings, marked with the failure.
    const sensors = (r: PromiseSettledResult<Record<string, Value>[]>, last: Part<Sensor>): Part<Sensor> =>
      r.status === 'fulfilled'
        ? { list: r.value.map((x) => ({ name: String(x.name ?? ''), value: Number(x.value ?? 0) })), error: null }
        : { list: last.list, error: r.reason as Error };
    next.temps = sensors(temps, state.temps);
    next.volts = sensors(volts, state.volts);
    next.fans =
      fans.status === 'fulfilled'
        ? {
            list: fans.value.map((x) => ({
              name: String(x.name ?? ''),
              rpm: Number(x.rpm ?? 0),
              pwm: Number(x.pwm ?? 0),
              powerMode: Number(x.powerMode ?? 0),
              method: Number(x.method ?? 0),
            })),
            error: null,
          }
        : { list: state.fans.list, error: fans.reason as Error };
    if (up.status === 'fulfilled' && up.value.ok) next.upTime = up.value.num('systemUpTime');
    const anyOk = [temps, volts, fans, up].some((r) => r.status === 'fulfilled');
    if (anyOk) next.lastOk = Date.now();
    if (!next.temps.error) next.tempHistory = push(state.tempHistory, t, next.temps.list.map((x) => ({ name: x.name, y: x.value })));
    if (!next.volts.error) next.voltHistory = push(state.voltHistory, t, next.volts.list.map((x) => ({ name: x.name, y: x.value })));
    if (!next.fans.error) next.fanHistory = push(state.fanHistory, t, next.fans.list.map((x) => ({ name: x.name, y: x.rpm })));
    state = next;
    listeners.forEach((l) => l(state));
  }
  if (r === round) schedule(PERIOD_MS);
}
