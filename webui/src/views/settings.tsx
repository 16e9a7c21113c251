import { useContext, useState } from 'preact/hooks';
import { call, makeToken, normalizeBaseUrl, P } from '../api';
import { MIN_PASSWORD_LENGTH, newPasswordProblem } from '../passwords';
import { statusText } from '../status';
import { type Board, boardLabel, loadBoards, notify, removeBoard, saveBoard, storeSession, tokenFor } from '../store';
import { Card, Failure, SessionContext, SwitchContext } from '../ui';

// Statuses of the password call, in the words of the person changing it.
const PASSWORD_STATUS: Record<number, string> = {
  65545: 'The current password is not right; the password stays as it was.',
  65543: 'The board did not take the request; the password stays as it was.',
  1: 'The board could not save the new password; the password stays as it was.',
};

function Password() {
  const session = useContext(SessionContext);
  const [old, setOld] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const mismatch = again !== '' && next !== again;
  const problem = newPasswordProblem(next);

  async function submit(e: Event) {
    e.preventDefault();
    if (next !== again || problem) return;
    setBusy(true);
    setResult(null);
    try {
      const r = await call(session, 'TolviPasswd', P({ newPassword: next, oldPassword: old }));
      if (r.ret === 0) {
        // Calls from now on carry the new password; the session goes on.
        const s = { baseUrl: session.baseUrl, token: makeToken(next) };
        storeSession(s);
        setResult({ ok: true, text: 'The password is changed. Use the new one from now on.' });
        setOld('');
        setNext('');
        setAgain('');
        notify('Password changed');
        window.dispatchEvent(new CustomEvent('tolvi-session', { detail: s }));
      } else {
        setResult({ ok: false, text: PASSWORD_STATUS[r.ret] ?? `The password stays as it was: ${statusText(r.ret)}.` });
      }
    } catch (err) {
      setResult({ ok: false, text: (err as Error).message });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card title="Password" sub={`of the user "admin" on ${boardLabel(session.baseUrl)}`}>
      <form onSubmit={submit} data-testid="password-form">
        <input type="text" name="username" value="admin" autoComplete="username" hidden readOnly />
        <div class="row">
          <label class="field">
            <span>Current password</span>
            <input type="password" name="oldPassword" value={old} autoComplete="current-password" onInput={(e) => setOld((e.target as HTMLInputElement).value)} />
          </label>
        </div>
        <div class="row">
          <label class="field">
            <span>New password</span>
            <input type="password" name="newPassword" value={next} autoComplete="new-password" onInput={(e) => setNext((e.target as HTMLInputElement).value)} />
          </label>
          <label class="field">
            <span>New password again</span>
            <input
              type="password"
              name="newPasswordAgain"
              class={mismatch ? 'invalid' : ''}
              value={again}
              autoComplete="new-password"
              onInput={(e) => setAgain((e.target as HTMLInputElement).value)}
            />
          </label>
        </div>
        {mismatch && <div class="failure">The two new passwords differ.</div>}
        {problem && (next !== '' || old !== '') && (
          <div class="failure" data-testid="password-problem">
            {problem}
          </div>
        )}
        <div class="muted small">At least {MIN_PASSWORD_LENGTH} characters. Every client of the board uses it from then on.</div>
        {result &&
          (result.ok ? (
            <div class="banner warn" data-testid="password-result" style={{ marginTop: '10px' }}>
              {result.text}
            </div>
          ) : (
            <Failure error={new Error(result.text)} />
          ))}
        <div class="row">
          <button class="primary" type="submit" disabled={busy || mismatch || next !== again || !!problem} data-testid="password-submit">
            Change the password
          </button>
        </div>
      </form>
    </Card>
  );
}

function Boards() {
  const session = useContext(SessionContext);
  const switchTo = useContext(SwitchContext);
  const [boards, setBoards] = useState<Board[]>(loadBoards());
  const [address, setAddress] = useState('');
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const add = (e: Event) => {
    e.preventDefault();
    setError('');
    let url: string;
    try {
      url = normalizeBaseUrl(address);
    } catch {
      setError(`"${address}" is not a board address`);
      return;
    }
    if (!url) {
      setError('Give the address of the other board, for instance http://192.168.1.20:7890');
      return;
    }
    saveBoard({ url, name: name.trim() || new URL(url).host });
    setBoards(loadBoards());
    setAddress('');
    setName('');
  };
  const rows: Board[] = [{ url: '', name: boardLabel('') }, ...boards.filter((b) => b.url)];
  return (
    <Card title="Boards" sub="this page can manage other boards too; each has its own password" wide>
      <table class="table">
        <thead>
          <tr>
            <th>Board</th>
            <th>Address</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.map((b) => (
            <tr key={b.url} class={b.url === session.baseUrl ? 'current' : ''}>
              <td>
                {b.name} {!b.url && <span class="muted small">serves this page</span>}
              </td>
              <td class="mono">{b.url || location.origin}</td>
              <td class="right">
                {b.url === session.baseUrl ? (
                  <span class="badge ok">managed now</span>
                ) : (
                  <button class="small" onClick={() => switchTo(b.url)} data-testid={`board-open-${b.url}`}>
                    {tokenFor(b.url) ? 'Manage' : 'Log in'}
                  </button>
                )}{' '}
                {b.url && b.url !== session.baseUrl && (
                  <button
                    class="ghost small"
                    onClick={() => {
                      removeBoard(b.url);
                      setBoards(loadBoards());
                    }}
                  >
                    Remove
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <form onSubmit={add}>
        <div class="row">
          <label class="field">
            <span>Address of another board</span>
            <input type="text" name="boardUrl" placeholder="http://192.168.1.20:7890" value={address} onInput={(e) => setAddress((e.target as HTMLInputElement).value)} spellcheck={false} />
          </label>
          <label class="field">
            <span>Name</span>
            <input type="text" name="boardName" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
          </label>
          <button type="submit" data-testid="board-add">
            Add
          </button>
        </div>
      </form>
      {error && <div class="failure">{error}</div>}
      <p class="muted small">
        The other board's service must be reachable from this browser. A page loaded over HTTPS can only manage boards
        over HTTPS.
      </p>
    </Card>
  );
}

export function Settings() {
  return (
    <div class="grid">
      <Password />
      <Boards />
    </div>
  );
}
