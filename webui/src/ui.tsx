// Shared pieces of every view: the session, loading and acting on calls,
// cards, fields and the way failures are shown.
import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { call, CallFailure, P, type Params, recs, Result, type Session, type Value } from './api';
import { hexNumber, parseHex, parseInteger, toHex } from './bytes';
import { accepted, intParam, misfit, rangeText } from './params';
import { isReporting, statusMeaning, statusText } from './status';
import { applyTheme, loadTheme, notify, type Theme } from './store';

export const SessionContext = createContext<Session>({ baseUrl: '', token: '' });
// Turns the page to another board (its address; '' is the board that served
// the page), through the log-in when the page holds no password for it.
export const SwitchContext = createContext<(baseUrl: string) => void>(() => undefined);

export type Caller = (name: string, params?: Params) => Promise<Result>;

export function useCaller(): Caller {
  const session = useContext(SessionContext);
  return useCallback((name: string, params: Params = []) => call(session, name, params), [session]);
}

export interface Loaded<T> {
  data: T | undefined;
  error: CallFailure | Error | null;
  loading: boolean;
  reload: () => void;
}

// Runs `load` on mount, on reload() and, when given, every `everyMs`;
// keeps the last data while a new load runs, so views do not flicker.
export function useLoad<T>(load: (c: Caller) => Promise<T>, deps: unknown[] = [], everyMs = 0): Loaded<T> {
  const c = useCaller();
  const [state, setState] = useState<{ data?: T; error: Error | null; loading: boolean }>({
    error: null,
    loading: true,
  });
  const [tick, setTick] = useState(0);
  const loadRef = useRef(load);
  loadRef.current = load;
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, loading: true }));
    loadRef.current(c).then(
      (data) => live && setState({ data, error: null, loading: false }),
      (error: Error) => live && setState((s) => ({ data: s.data, error, loading: false })),
    );
    return () => {
      live = false;
    };
  }, [c, tick, ...deps]);
  useEffect(() => {
    if (!everyMs) return;
    const t = setInterval(() => document.hidden || setTick((n) => n + 1), everyMs);
    return () => clearInterval(t);
  }, [everyMs]);
  return { ...state, reload: () => setTick((n) => n + 1) } as Loaded<T>;
}

// Runs a call on the user's request and says how it went (a quiet one only
// when it fails: a read shows its result where it was asked for); returns
// the result for a reporting status, else undefined.
export type Act = (label: string, run: (c: Caller) => Promise<Result | void>, quiet?: boolean) => Promise<Result | undefined>;

export function useAction(): [Act, boolean] {
  const c = useCaller();
  const [busy, setBusy] = useState(false);
  const act = useCallback<Act>(
    async (label, run, quiet = false) => {
      setBusy(true);
      try {
        const r = await run(c);
        if (!r) return undefined;
        if (r.ok) {
          if (!quiet) notify(`${label}: done`);
          return r;
        }
        notify(`${label}: ${statusText(r.ret)}`, 'warn');
      } catch (e) {
        notify(`${label}: ${(e as Error).message}`, 'bad');
      } finally {
        setBusy(false);
      }
      return undefined;
    },
    [c],
  );
  return [act, busy];
}

export function Card(props: {
  title: string;
  sub?: ComponentChildren;
  actions?: ComponentChildren;
  children?: ComponentChildren;
  wide?: boolean;
  id?: string;
}) {
  return (
    <section class={'card' + (props.wide ? ' wide' : '')} id={props.id} data-card={props.title}>
      <header class="card-head">
        <div>
          <h2>{props.title}</h2>
          {props.sub && <div class="sub">{props.sub}</div>}
        </div>
        {props.actions && <div class="card-actions">{props.actions}</div>}
      </header>
      <div class="card-body">{props.children}</div>
    </section>
  );
}

export function Failure({ error }: { error: Error | null | undefined }) {
  if (!error) return null;
  const kind = error instanceof CallFailure ? error.kind : 'error';
  return (
    <div class={`failure ${kind}`} role="alert">
      {kind === 'unknown' ? <span class="muted">{error.message}.</span> : error.message}
    </div>
  );
}

// A load's failure, or a placeholder while nothing has arrived yet.
export function Pending<T>({ l, children }: { l: Loaded<T>; children: (d: T) => ComponentChildren }) {
  if (l.data !== undefined) {
    return (
      <>
        {l.error && <Failure error={l.error} />}
        {children(l.data)}
      </>
    );
  }
  if (l.error) return <Failure error={l.error} />;
  return <div class="loading">Loading…</div>;
}

// The one row of a table that has nothing to list.
export function NoneRow({ when, columns, children }: { when: boolean; columns: number; children: ComponentChildren }) {
  if (!when) return null;
  return (
    <tr>
      <td colSpan={columns} class="muted">
        {children}
      </td>
    </tr>
  );
}

export function KV({ rows }: { rows: [string, ComponentChildren][] }) {
  return (
    <dl class="kv">
      {rows.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v === '' || v === undefined || v === null ? <span class="muted">—</span> : v}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Status({ ret }: { ret: number }) {
  const tone = isReporting(ret) ? 'ok' : 'warn';
  return (
    <span class={`badge ${tone}`} title={statusMeaning(ret)}>
      {statusText(ret)}
    </span>
  );
}

// A text input for an integer (decimal or 0x hex) with its label; given the
// call, the parameter's C type and range are shown and a value outside them
// is marked (the call itself refuses to send it).
export function IntField(props: {
  label: string;
  value: string;
  onInput: (v: string) => void;
  name?: string;
  width?: string;
  call?: string;
}) {
  const param = props.call && props.name ? intParam(props.call, props.name) : undefined;
  let bad = false;
  try {
    const n = parseInteger(props.value);
    bad = !!param && !!misfit(props.call!, props.name!, n);
  } catch {
    bad = props.value.trim() !== ''; // an empty field is not yet wrong
  }
  // A range as wide as a 32-bit number says nothing to a person: it stays
  // in the tooltip.
  const range = param ? accepted(param) : null;
  const narrow = range && range.max - range.min < 2 ** 31 ? range : null;
  return (
    <label
      class="field"
      style={props.width ? { width: props.width, flex: 'none' } : undefined}
      title={param ? rangeText(param) : undefined}
    >
      <span>
        {props.label}
        {narrow && (
          <span class="muted small" data-range>
            {' '}
            {narrow.min}–{narrow.max}
          </span>
        )}
      </span>
      <input
        type="text"
        inputMode="numeric"
        name={props.name ?? props.label}
        class={bad ? 'invalid' : ''}
        placeholder={narrow ? `${narrow.min}–${narrow.max}` : undefined}
        value={props.value}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
    </label>
  );
}

// Integer fields as the user types them; an initial text such as '0x50'
// shows a value in the form it is usually written.
export function useInts<K extends string>(initial: Record<K, number | string>) {
  const [vals, setVals] = useState<Record<K, string>>(
    () => Object.fromEntries(Object.entries(initial).map(([k, v]) => [k, String(v)])) as Record<K, string>,
  );
  const set = (k: K) => (v: string) => setVals((s) => ({ ...s, [k]: v }));
  // Throws with a readable message for a field that is not an integer.
  const read = (k: K) => {
    try {
      return parseInteger(vals[k]);
    } catch (e) {
      throw new Error(`${k}: ${(e as Error).message}`);
    }
  };
  return { vals, set, read };
}

export function Bytes({ bytes, label }: { bytes: Uint8Array; label?: string }) {
  return (
    <div class="bytes" data-bytes={label}>
      {label && <div class="muted small">{label} · {bytes.length} bytes</div>}
      <code class="hex">{bytes.length ? toHex(bytes) : '(no bytes)'}</code>
    </div>
  );
}

export function HexDump({ bytes, base = 0 }: { bytes: Uint8Array; base?: number }) {
  const rows = [];
  for (let off = 0; off < bytes.length; off += 16) {
    const row = bytes.subarray(off, off + 16);
    const ascii = Array.from(row, (b) => (b >= 32 && b < 127 ? String.fromCharCode(b) : '·')).join('');
    rows.push(
      <div class="hexrow" key={off}>
        <span class="hexoff">{hexNumber(base + off, 6).slice(2)}</span>
        <span class="hexbytes">{toHex(row)}</span>
        <span class="hexascii">{ascii}</span>
      </div>,
    );
  }
  return <div class="hexdump">{rows.length ? rows : <span class="muted">(no bytes)</span>}</div>;
}

export function Meter({ value, max, label }: { value: number; max: number; label?: string }) {
  const pct = max > 0 ? Math.max(0, Math.min(100, (value / max) * 100)) : 0;
  return (
    <div class="meter" title={label} role="meter" aria-valuenow={value} aria-valuemax={max}>
      <div style={{ width: `${pct}%` }} />
    </div>
  );
}

// Runs `n` calls with the numbers 0..n-1 and keeps each outcome.
export async function forEachIndex<T>(n: number, run: (i: number) => Promise<T>): Promise<(T | Error)[]> {
  const limit = Math.max(0, Math.min(n, 64));
  return Promise.all(Array.from({ length: limit }, (_, i) => run(i).catch((e: Error) => e)));
}

// A text area for bytes typed as hex; marks itself when the text is not hex.
export function HexField(props: {
  label: string;
  value: string;
  onInput: (v: string) => void;
  name?: string;
  rows?: number;
  placeholder?: string;
}) {
  let note = '';
  try {
    note = `${parseHex(props.value).length} bytes`;
  } catch (e) {
    note = (e as Error).message;
  }
  const bad = !note.endsWith(' bytes');
  return (
    <label class="field">
      <span>
        {props.label} <span class={bad ? '' : 'muted'}>· {note}</span>
      </span>
      <textarea
        name={props.name ?? props.label}
        rows={props.rows ?? 2}
        class={bad ? 'invalid' : ''}
        spellcheck={false}
        placeholder={props.placeholder ?? '00 01 02 … or 000102…'}
        value={props.value}
        onInput={(e) => props.onInput((e.target as HTMLTextAreaElement).value)}
      />
    </label>
  );
}

// Reads a hex field, naming it in the message when it is not hex.
export function readHex(label: string, text: string): Uint8Array {
  try {
    return parseHex(text);
  } catch (e) {
    throw new Error(`${label}: ${(e as Error).message}`);
  }
}

// A question before an action that cannot be taken back, answered in a
// dialog of the page's own (one at a time).
export interface Question {
  title: string;
  text: ComponentChildren;
  yes: string;
  danger?: boolean;
}
let pending: { q: Question; answer: (yes: boolean) => void } | null = null;
const questionListeners = new Set<() => void>();

export function ask(q: Question): Promise<boolean> {
  pending?.answer(false);
  return new Promise((resolve) => {
    pending = {
      q,
      answer: (yes) => {
        pending = null;
        questionListeners.forEach((l) => l());
        resolve(yes);
      },
    };
    questionListeners.forEach((l) => l());
  });
}

export function QuestionHost() {
  const [, setN] = useState(0);
  useEffect(() => {
    const l = () => setN((n) => n + 1);
    questionListeners.add(l);
    return () => questionListeners.delete(l);
  }, []);
  useEffect(() => {
    const key = (e: KeyboardEvent) => e.key === 'Escape' && pending?.answer(false);
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, []);
  if (!pending) return null;
  const { q, answer } = pending;
  return (
    <div class="modal-back" onClick={(e) => e.target === e.currentTarget && answer(false)}>
      <div class="modal" role="alertdialog" aria-modal="true" aria-labelledby="question-title">
        <h2 id="question-title">{q.title}</h2>
        <div>{q.text}</div>
        <div class="row">
          <button onClick={() => answer(false)} data-testid="question-no">
            Cancel
          </button>
          <button class={q.danger ? 'danger' : 'primary'} onClick={() => answer(true)} data-testid="question-yes">
            {q.yes}
          </button>
        </div>
      </div>
    </div>
  );
}

const THEME_NEXT: Record<Theme, Theme> = { auto: 'light', light: 'dark', dark: 'auto' };

export function ThemeButton() {
  const [theme, setTheme] = useState(loadTheme());
  return (
    <button
      class="ghost small"
      title="Colours: auto (as the system), light or dark"
      data-testid="theme"
      onClick={() => {
        const t = THEME_NEXT[theme];
        applyTheme(t);
        setTheme(t);
      }}
    >
      Theme: {theme}
    </button>
  );
}


// A record list fetched the way the service asks for it: the count call,
// then the list call with that count (at most 512 records).
export async function countedList(
  c: Caller,
  countCall: string,
  countKey: string,
  listCall: string,
  listKey: string,
): Promise<Record<string, Value>[]> {
  const n = (await c(countCall)).expect().num(countKey);
  const list = (await c(listCall, P({ [countKey]: Math.min(Math.max(n, 0), 512) }))).expect();
  return recs(list.get(listKey));
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// Device addresses on I2C and SMBus are 8-bit, as the board's library counts
// them: the 7-bit address shifted left, the read/write bit left out.
export function AddressNote({ text }: { text: string }) {
  let seven = '';
  try {
    const n = parseInteger(text);
    if (n >= 0 && n <= 255) seven = `: ${hexNumber(n, 2)} is the 7-bit address ${hexNumber(n >> 1, 2)}`;
  } catch {
    // the field marks itself
  }
  return <div class="muted small">8-bit device address, the 7-bit address shifted left{seven}.</div>;
}
