// Any call of the board, with a form made from the call catalogue, the raw
// reply and the same call as a curl command.
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { CallFailure, curlCommand, type Entry, formBody, type RawReply, sendRaw, type Value } from '../api';
import { fromBase64, parseHex, parseInteger, toBase64, toHex } from '../bytes';
import catalogue, { type Call } from 'tolvi-calls';
import { misfit, rangeText } from '../params';
import { isReporting, statusMeaning, statusText } from '../status';
import { Card, Failure, SessionContext } from '../ui';

type Kind = 'int' | 'base64' | 'readRequest';
const CALLS = catalogue.calls;

const FAMILIES: Record<string, string> = Object.fromEntries(catalogue.families.map((f) => [f.name, f.title]));

// Outputs that carry bytes as base64 text.
const BYTE_OUTS = new Set(['description', 'data', 'readData', 'rawValue']);

// How a byte-string parameter is typed in.
type BytesAs = 'hex' | 'base64' | 'null';
interface Input {
  text: string;
  as: BytesAs;
}

function paramValue(kind: Kind, input: Input): Value {
  if (kind === 'int') return parseInteger(input.text);
  if (kind === 'readRequest') return input.as === 'null' ? null : 0;
  if (input.as === 'null') return null;
  if (input.as === 'hex') return toBase64(parseHex(input.text));
  return input.text.trim();
}

// A name the catalogue does not hold is kept, so that the board's own answer
// to it can be seen.
function callFromHash(): string {
  const m = /[?&]call=([^&]*)/.exec(location.hash);
  const name = m ? decodeURIComponent(m[1]).trim() : '';
  return name || CALLS[0].name;
}

const unknownCall = (name: string): Call => ({ name, family: '', params: [], outs: [] });

function OutValue({ name, v }: { name: string; v: Value }) {
  if (Array.isArray(v)) {
    if (v.length > 0 && Array.isArray(v[0])) {
      const rows = v as Entry[][];
      const cols = rows[0].map((e) => e.i);
      return (
        <table class="table">
          <thead>
            <tr>
              <th>#</th>
              {cols.map((c) => (
                <th key={c}>{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                <td>{i}</td>
                {r.map((e) => (
                  <td key={e.i}>
                    <OutValue name={e.i} v={e.v} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
    }
    return <Outs outs={v as Entry[]} />;
  }
  if (typeof v === 'string' && BYTE_OUTS.has(name)) {
    let hex = '';
    try {
      hex = toHex(fromBase64(v));
    } catch {
      hex = '(not base64)';
    }
    return (
      <span>
        <code class="mono">{hex}</code> <span class="muted small">base64 {v}</span>
      </span>
    );
  }
  if (v === null) return <span class="muted">null</span>;
  return <span>{typeof v === 'string' ? `"${v}"` : String(v)}</span>;
}

function Outs({ outs }: { outs: Entry[] }) {
  if (outs.length === 0) return <span class="muted">no outputs</span>;
  return (
    <dl class="kv">
      {outs.map((e, i) => (
        <div key={e.i + i}>
          <dt class="mono">{e.i}</dt>
          <dd>
            <OutValue name={e.i} v={e.v} />
          </dd>
        </div>
      ))}
    </dl>
  );
}

function Reply({ reply }: { reply: RawReply }) {
  const o = reply.json as { ret?: number; outs?: Entry[]; error?: string; errorMsg?: unknown };
  return (
    <>
      <div class="row" style={{ marginTop: 0 }}>
        {typeof o?.ret === 'number' ? (
          <span class={`badge ${isReporting(o.ret) ? 'ok' : 'warn'}`} title={statusMeaning(o.ret)} data-testid="console-status">
            ret {o.ret} · {statusText(o.ret)}
          </span>
        ) : (
          <span class="badge bad" data-testid="console-status">
            {String(o?.error ?? 'no status')}
          </span>
        )}
        <span class="muted small">{reply.ms} ms</span>
      </div>
      {Array.isArray(o?.outs) && (
        <>
          <h3>Outputs</h3>
          <Outs outs={o.outs} />
        </>
      )}
      <h3>Raw reply</h3>
      <pre class="raw" data-testid="console-reply">
        {reply.text}
      </pre>
    </>
  );
}

function copy(text: string) {
  navigator.clipboard?.writeText(text).catch(() => undefined);
}

export function Console() {
  const session = useContext(SessionContext);
  const [name, setName] = useState(callFromHash());
  const [filter, setFilter] = useState('');
  const [inputs, setInputs] = useState<Record<string, Input>>({});
  const known = CALLS.find((c) => c.name === name);
  const desc = known ?? unknownCall(name);
  const [asJson, setAsJsonText] = useState<string | null>(known ? null : '[]');
  const [reply, setReply] = useState<RawReply | null>(null);
  const [error, setError] = useState<Error | null>(null);
  const [busy, setBusy] = useState(false);
  const [asGiven, setAsGivenFlag] = useState(false);
  // A reply belongs to the request that was sent: any change of the request
  // takes it off the screen.
  const clearReply = () => {
    setReply(null);
    setError(null);
  };
  const setAsGiven = (v: boolean) => {
    setAsGivenFlag(v);
    clearReply();
  };
  const setAsJson = (v: string | null) => {
    setAsJsonText(v);
    clearReply();
  };

  useEffect(() => {
    // A link to another call while the console is open.
    const f = () => {
      const n = callFromHash();
      if (n === nameRef.current) return;
      setName(n);
      setAsJson(CALLS.some((c) => c.name === n) ? null : '[]');
    };
    window.addEventListener('hashchange', f);
    return () => window.removeEventListener('hashchange', f);
  }, []);
  const nameRef = useRef(name);
  nameRef.current = name;
  // The chosen call in sight in the list, also when a link chose it.
  useEffect(() => {
    document.querySelector(`[data-call="${CSS.escape(name)}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [name]);
  const choose = (n: string) => {
    setName(n);
    setAsJson(null);
    history.replaceState(null, '', `#/console?call=${n}`);
  };
  const kindOf = (p: string) => desc.params.find((x) => x.name === p)?.kind;
  const input = (p: string): Input => inputs[`${name}.${p}`] ?? { text: kindOf(p) === 'int' ? '0' : '', as: 'hex' };
  const setInput = (p: string, v: Partial<Input>) => {
    setInputs((m) => ({ ...m, [`${name}.${p}`]: { ...input(p), ...v } }));
    clearReply();
  };

  // The data to send: the form's parameter array, or the JSON typed in.
  let data: unknown;
  let dataError = '';
  // Values the service would narrow to another number: refused unless the
  // user asks for them as given (to see what the board then does).
  const misfits: string[] = [];
  try {
    data =
      asJson === null
        ? desc.params.map((p) => {
            let v: Value;
            try {
              v = paramValue(p.kind, input(p.name));
            } catch (e) {
              throw new Error(`${p.name}: ${(e as Error).message}`);
            }
            const why = typeof v === 'number' ? misfit(name, p.name, v) : '';
            if (why) misfits.push(why);
            return { i: p.name, v };
          })
        : JSON.parse(asJson);
  } catch (e) {
    dataError = (e as Error).message;
  }
  if (!dataError && misfits.length && !asGiven) dataError = misfits.join('; ');
  // A tick for one value that did not fit is not kept for the next.
  useEffect(() => {
    if (!misfits.length && asGiven) setAsGivenFlag(false);
  });

  const send = async () => {
    if (dataError) return;
    setBusy(true);
    setError(null);
    try {
      setReply(await sendRaw(session, name, data));
    } catch (e) {
      setReply(null);
      setError(e as CallFailure);
    } finally {
      setBusy(false);
    }
  };

  const groups = useMemo(() => {
    const q = filter.trim().toLowerCase();
    const shown = CALLS.filter((c) => !q || c.name.toLowerCase().includes(q) || c.family.includes(q));
    return Object.keys(FAMILIES)
      .map((f) => ({ family: f, calls: shown.filter((c) => c.family === f) }))
      .filter((g) => g.calls.length);
  }, [filter]);

  const curl = dataError ? '' : curlCommand(session.baseUrl, name, data);
  return (
    <div class="console-grid">
      <Card title="Calls" sub={`${CALLS.length} calls`}>
        <input
          type="text"
          placeholder="Filter"
          aria-label="Filter the calls"
          value={filter}
          onInput={(e) => setFilter((e.target as HTMLInputElement).value)}
          data-testid="console-filter"
        />
        <div class="call-list" data-testid="console-calls">
          {groups.map((g) => (
            <div key={g.family} style={{ display: 'contents' }}>
              <div class="fam">{FAMILIES[g.family]}</div>
              {g.calls.map((c) => (
                <button key={c.name} class={c.name === name ? 'on' : ''} onClick={() => choose(c.name)} data-call={c.name}>
                  {c.name}
                </button>
              ))}
            </div>
          ))}
        </div>
      </Card>
      <div class="grid" style={{ gridTemplateColumns: 'minmax(0, 1fr)' }}>
        <Card
          title={name}
          sub={
            known
              ? `${FAMILIES[desc.family]} · outputs: ${desc.outs.length ? desc.outs.map((o) => o.name).join(', ') : 'none'}`
              : 'not a call this page knows: the data is sent as typed, and the board answers for itself'
          }
          actions={
            <label class="check small">
              <input
                type="checkbox"
                checked={asJson !== null}
                disabled={!known}
                onChange={(e) =>
                  setAsJson((e.target as HTMLInputElement).checked ? JSON.stringify(dataError ? [] : data, null, 1) : null)
                }
                data-testid="console-as-json"
              />
              edit as JSON
            </label>
          }
        >
          {asJson === null ? (
            desc.params.length === 0 ? (
              <div class="muted">This call takes no parameters.</div>
            ) : (
              desc.params.map((p, i) => {
                const v = input(p.name);
                return (
                  <div class="row" key={p.name} data-param={p.name}>
                    <span class="muted small" style={{ width: '1.5em' }}>
                      {i}
                    </span>
                    {p.kind === 'int' && (
                      <label class="field">
                        <span class="mono" data-type={p.type}>
                          {p.name} · {rangeText(p)}
                        </span>
                        <input type="text" name={p.name} value={v.text} onInput={(e) => setInput(p.name, { text: (e.target as HTMLInputElement).value })} spellcheck={false} />
                      </label>
                    )}
                    {p.kind === 'base64' && (
                      <>
                        <label class="field fixed">
                          <span class="mono">{p.name} · bytes</span>
                          <select value={v.as} onChange={(e) => setInput(p.name, { as: (e.target as HTMLSelectElement).value as BytesAs })}>
                            <option value="hex">as hex</option>
                            <option value="base64">as base64</option>
                            <option value="null">null: no buffer</option>
                          </select>
                        </label>
                        {v.as !== 'null' && (
                          <label class="field">
                            <span>&nbsp;</span>
                            <input
                              type="text"
                              name={p.name}
                              class="mono"
                              value={v.text}
                              placeholder={v.as === 'hex' ? '00 01 02' : 'AAEC'}
                              onInput={(e) => setInput(p.name, { text: (e.target as HTMLInputElement).value })}
                              spellcheck={false}
                            />
                          </label>
                        )}
                      </>
                    )}
                    {p.kind === 'readRequest' && (
                      <label class="check">
                        <input
                          type="checkbox"
                          checked={v.as !== 'null'}
                          onChange={(e) => setInput(p.name, { as: (e.target as HTMLInputElement).checked ? 'hex' : 'null' })}
                        />
                        <span class="mono">{p.name}</span> · ask for the bytes read (null asks for none)
                      </label>
                    )}
                  </div>
                );
              })
            )
          ) : (
            <textarea rows={8} value={asJson} onInput={(e) => setAsJson((e.target as HTMLTextAreaElement).value)} spellcheck={false} data-testid="console-json" />
          )}
          {dataError && (
            <div class="failure" data-testid="console-input-error">
              {dataError}
            </div>
          )}
          {misfits.length > 0 && (
            <label class="check small">
              <input
                type="checkbox"
                checked={asGiven}
                onChange={(e) => setAsGiven((e.target as HTMLInputElement).checked)}
                data-testid="console-as-given"
              />
              send as given: the service narrows the value to its C type, and the board gets what that leaves
            </label>
          )}
          <div class="row">
            <button class="primary" disabled={busy || !!dataError} onClick={send} data-testid="console-send">
              {busy ? 'Sending…' : 'Send'}
            </button>
          </div>
          <h3>Request body</h3>
          <pre class="raw">{dataError ? '' : formBody(name, data)}</pre>
          <h3>
            With curl{' '}
            <button class="ghost small" onClick={() => copy(curl)} disabled={!curl}>
              Copy
            </button>
          </h3>
          <pre class="raw" data-testid="console-curl">
            {curl}
          </pre>
        </Card>
        {(reply || error) && (
          <Card title="Reply">
            {error && <Failure error={error} />}
            {reply && <Reply reply={reply} />}
          </Card>
        )}
      </div>
    </div>
  );
}
