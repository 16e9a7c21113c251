import { useState } from 'preact/hooks';
import { CallFailure, makeToken, normalizeBaseUrl, rec, sendRaw, type Session, USER } from '../api';
import { loadBoards, saveBoard, storeSession } from '../store';
import { ThemeButton } from '../ui';

export function Login(props: { reason: string; address: string; onLogin: (s: Session) => void }) {
  const [address, setAddress] = useState(props.address);
  const [password, setPassword] = useState('');
  const [error, setError] = useState<{ kind: string; text: string } | null>(
    props.reason ? { kind: 'auth', text: props.reason } : null,
  );
  const [busy, setBusy] = useState(false);
  const boards = loadBoards();

  async function submit(e: Event) {
    e.preventDefault();
    setError(null);
    let baseUrl: string;
    try {
      baseUrl = normalizeBaseUrl(address);
    } catch {
      setError({ kind: 'error', text: `"${address}" is not a board address` });
      return;
    }
    const session = { baseUrl, token: makeToken(password) };
    setBusy(true);
    try {
      // The service checks the password before anything else, so any call
      // proves it; this one also names the board.
      const { json } = await sendRaw(session, 'TolviGetBoardInfo', []);
      const outs = (json as { outs?: { i: string; v: unknown }[] }).outs;
      const info = rec(outs?.find?.((o) => o.i === 'boardInfo')?.v as never);
      // Boards are listed under the name the user gave them, or their own.
      const known = boards.find((b) => b.url === baseUrl);
      const name = known?.name || String(info.boardName || '') || (baseUrl ? new URL(baseUrl).host : location.host);
      saveBoard({ url: baseUrl, name });
      storeSession(session);
      props.onLogin(session);
    } catch (err) {
      const f = err as CallFailure;
      if (f.kind === 'auth') setError({ kind: 'auth', text: `Wrong password for "${USER}".` });
      else if (f.kind === 'network') {
        const mixed = location.protocol === 'https:' && baseUrl.startsWith('http:');
        setError({
          kind: 'network',
          text: f.message + (mixed ? '. A page loaded over HTTPS cannot call a board over plain HTTP.' : '.'),
        });
      } else setError({ kind: 'error', text: f.message });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div class="login-wrap">
      <form class="login card" onSubmit={submit} data-testid="login-form">
        <div class="login-brand">
          <span class="logo big">T</span>
          <div class="grow">
            <h1>TOLVI board</h1>
            <div class="muted">Management page</div>
          </div>
          <ThemeButton />
        </div>
        <label class="field">
          <span>Board address</span>
          <input
            name="board"
            list="known-boards"
            placeholder={`this board (${location.host || 'local'})`}
            value={address}
            onInput={(e) => setAddress((e.target as HTMLInputElement).value)}
            autoComplete="url"
            spellcheck={false}
          />
          <datalist id="known-boards">
            {boards.map((b) => (
              <option key={b.url} value={b.url}>
                {b.name}
              </option>
            ))}
          </datalist>
        </label>
        <label class="field">
          <span>User</span>
          <input name="user" value={USER} readOnly autoComplete="username" />
        </label>
        <label class="field">
          <span>Password</span>
          <input
            name="password"
            type="password"
            value={password}
            onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
            autoComplete="current-password"
            autoFocus
          />
        </label>
        {error && (
          <div class={`failure ${error.kind}`} role="alert" data-testid="login-error">
            {error.text}
          </div>
        )}
        <button class="primary" type="submit" disabled={busy} data-testid="login-submit">
          {busy ? 'Logging in…' : 'Log in'}
        </button>
        <p class="muted small">
          The password is kept for this browser session only. Leave the address empty to manage the board that serves
          this page, or give another board's address, such as http://192.168.1.20:7890.
        </p>
      </form>
    </div>
  );
}
