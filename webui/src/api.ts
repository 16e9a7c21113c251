// The board's call protocol: one POST per call, form body
// "tolviCall=<name>&data=<URL-encoded JSON parameter array>", HTTP Basic for
// the fixed user "admin", and a JSON reply that is a result object, an error
// object or the authorization failure.
import { utf8, toBase64 } from './bytes';
import { misfit } from './params';
import { isReporting, statusText } from './status';

export type Value = number | string | null | Entry[] | Entry[][];
export interface Entry {
  i: string;
  v: Value;
}
export type Params = Entry[];

export interface Session {
  baseUrl: string; // '' is the board that served the page
  token: string; // base64 of "admin:<password>"
}

// auth: the password was refused; network: no reply, or not one of a board;
// unknown: the board's service does not know the call name; error: any other
// error object, or a reply the page cannot read.
export type FailureKind = 'auth' | 'network' | 'unknown' | 'error';

export class CallFailure extends Error {
  constructor(
    readonly kind: FailureKind,
    message: string,
    readonly raw = '',
  ) {
    super(message);
  }
}

// A result object: the status and its outputs.
export class Result {
  constructor(
    readonly name: string,
    readonly ret: number,
    readonly outs: Entry[],
  ) {}
  get ok() {
    return isReporting(this.ret);
  }
  get(key: string): Value | undefined {
    return this.outs.find((e) => e.i === key)?.v;
  }
  num(key: string): number {
    const v = this.get(key);
    if (typeof v !== 'number') throw new CallFailure('error', `${this.name}: no "${key}" in the reply`);
    return v;
  }
  // Throws unless the status is a reporting one, so a caller can chain reads.
  expect(): this {
    if (!this.ok) throw new CallFailure('error', `${this.name}: ${statusText(this.ret)}`);
    return this;
  }
}

export const USER = 'admin';
const TIMEOUT_MS = 10000;

export function makeToken(password: string): string {
  // The service hashes the base64 of the password's UTF-8 bytes, so encode
  // the bytes, not the UTF-16 text.
  return toBase64(utf8(`${USER}:${password}`));
}

export function normalizeBaseUrl(text: string): string {
  let t = text.trim();
  if (!t) return '';
  if (!/^https?:\/\//i.test(t)) t = 'http://' + t;
  const u = new URL(t);
  return u.origin + u.pathname.replace(/\/+$/, '');
}

export function endpointUrl(baseUrl: string): string {
  return `${baseUrl}/ws/tolviremote`;
}

// The data is normally a parameter array; the console may send any JSON.
export function formBody(name: string, params: unknown): string {
  // encodeURIComponent leaves no "+" in place, so a plus sign in a text
  // is not taken for a space.
  return `tolviCall=${name}&data=${encodeURIComponent(JSON.stringify(params))}`;
}

// Builds a parameter array from an object whose keys are in wire order.
export function P(values: Record<string, Value>): Params {
  return Object.entries(values).map(([i, v]) => ({ i, v }));
}

// One library record (an array of output entries) as an object.
export function rec(v: Value | undefined): Record<string, Value> {
  const out: Record<string, Value> = {};
  if (Array.isArray(v)) for (const e of v as Entry[]) out[e.i] = e.v;
  return out;
}

export function recs(v: Value | undefined): Record<string, Value>[] {
  return Array.isArray(v) ? (v as Entry[][]).map(rec) : [];
}

export interface RawReply {
  body: string; // the form body sent
  text: string;
  json: unknown;
  ms: number;
}

// How the last call to a board went, for the connection banner and the
// log-out on a refused password.
type Listener = (kind: 'ok' | 'network' | 'auth', detail: string, baseUrl: string) => void;
const listeners = new Set<Listener>();
export function onLinkState(l: Listener): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

// Sends one call and returns the reply as it came, throwing only when
// there is no reply at all or the password is refused.
export async function sendRaw(session: Session, name: string, params: unknown): Promise<RawReply> {
  const started = performance.now();
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), TIMEOUT_MS);
  const body = formBody(name, params);
  const where = session.baseUrl || location.origin;
  const notify = (kind: 'ok' | 'network' | 'auth', detail = '') => {
    for (const l of listeners) l(kind, detail, session.baseUrl);
  };
  let text: string;
  try {
    const res = await fetch(endpointUrl(session.baseUrl), {
      method: 'POST',
      headers: {
        Authorization: `Basic ${session.token}`,
        'Content-Type': 'application/x-www-form-urlencoded',
      },
      body,
      cache: 'no-store',
      credentials: 'omit',
      signal: ctl.signal,
    });
    // The service answers every call with 200, failures included.
    if (!res.ok) throw new Error(`it answered HTTP ${res.status}, so it is not a TOLVI board service`);
    text = await res.text();
  } catch (e) {
    // fetch tells nothing more than TypeError for a refused connection, a
    // name that does not resolve and a blocked cross-origin reply alike.
    const why = ctl.signal.aborted
      ? `no answer within ${TIMEOUT_MS / 1000} s`
      : e instanceof TypeError
        ? 'no connection'
        : (e as Error).message;
    const msg = `Cannot reach the board at ${where}: ${why}`;
    notify('network', msg);
    throw new CallFailure('network', msg);
  } finally {
    clearTimeout(timer);
  }
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    notify('ok');
    throw new CallFailure('error', `${name}: the reply is not JSON`, text);
  }
  if (json && typeof json === 'object' && 'auth' in json) {
    notify('auth', 'The board refused the password');
    throw new CallFailure('auth', 'The board refused the password', text);
  }
  notify('ok');
  return { body, text, json, ms: Math.round(performance.now() - started) };
}

export function describeError(json: { error?: unknown; errorMsg?: unknown }): string {
  const msg = typeof json.errorMsg === 'string' ? json.errorMsg : JSON.stringify(json.errorMsg);
  return `${String(json.error)}: ${msg}`;
}

export async function call(session: Session, name: string, params: Params = []): Promise<Result> {
  // A value that does not fit its parameter is never sent.
  for (const e of params) {
    const why = typeof e.v === 'number' ? misfit(name, e.i, e.v) : '';
    if (why) throw new CallFailure('error', why);
  }
  const { json, text } = await sendRaw(session, name, params);
  const o = json as { ret?: unknown; outs?: unknown; error?: unknown; errorMsg?: unknown };
  if (typeof o?.ret === 'number' && Array.isArray(o.outs)) return new Result(name, o.ret, o.outs as Entry[]);
  if (o?.error === 'Unknown Function') {
    throw new CallFailure('unknown', `This board's service does not offer ${name}`, text);
  }
  if (o && 'error' in o) throw new CallFailure('error', `${name}: ${describeError(o)}`, text);
  throw new CallFailure('error', `${name}: unexpected reply`, text);
}

// The equivalent command line; the password is left for curl to ask for.
export function curlCommand(baseUrl: string, name: string, params: unknown): string {
  const q = (s: string) => `'${s.replace(/'/g, `'\\''`)}'`;
  const url = endpointUrl(baseUrl || location.origin);
  return `curl -u ${USER} -d ${q(`tolviCall=${name}`)} --data-urlencode ${q(
    `data=${JSON.stringify(params)}`,
  )} ${q(url)}`;
}
