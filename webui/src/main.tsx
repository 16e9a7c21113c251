import { type ComponentChildren, render } from 'preact';
import { useEffect, useErrorBoundary, useState } from 'preact/hooks';
import { onLinkState, type Session } from './api';
import { startMonitor, stopMonitor } from './monitor';
import { isDefaultPassword } from './passwords';
import {
  applyTheme,
  BOARDS_EVENT,
  boardLabel,
  dismiss,
  forgetSession,
  loadBoards,
  loadSession,
  loadTheme,
  type Notice,
  onNotices,
  storeSession,
  tokenFor,
} from './store';
import './style.css';
import { ask, QuestionHost, SessionContext, SwitchContext, ThemeButton } from './ui';
import { Login } from './views/login';
import { Icon, ROUTES, routeFromHash } from './views/routes';
import { keepAliveState, onKeepAlive, stopKeepAlive } from './views/keepalive';

function Notices() {
  const [list, setList] = useState<Notice[]>([]);
  useEffect(() => onNotices(setList), []);
  return (
    <div class="notices" aria-live="polite">
      {list.map((n) => (
        <div key={n.id} class={`notice ${n.tone}`} onClick={() => dismiss(n.id)} data-tone={n.tone}>
          {n.text}
        </div>
      ))}
    </div>
  );
}

function LinkBanner({ baseUrl }: { baseUrl: string }) {
  const [lost, setLost] = useState<{ text: string; since: number } | null>(null);
  useEffect(
    () =>
      onLinkState((kind, detail, url) => {
        if (url !== baseUrl) return;
        if (kind === 'network') setLost((l) => ({ text: detail, since: l?.since ?? Date.now() }));
        else if (kind === 'ok') setLost(null);
      }),
    [baseUrl],
  );
  if (!lost) return null;
  return (
    <div class="banner bad" role="alert" data-testid="connection-lost">
      <b>Connection lost.</b> {lost.text}. The page keeps trying; the values shown are from{' '}
      {new Date(lost.since).toLocaleTimeString()} or before.
    </div>
  );
}

// On every view while the board takes the build's default password, which
// anyone can read in the documentation.
function DefaultPasswordBanner({ session }: { session: Session }) {
  if (!isDefaultPassword(session.token)) return null;
  return (
    <div class="banner warn" role="alert" data-testid="default-password">
      <b>This board still uses the default password.</b> Anyone who can reach it and has read the documentation can
      manage it. <a href="#/settings">Change the password</a>
    </div>
  );
}

function KeepAliveFlag() {
  const [on, setOn] = useState(keepAliveState().on);
  useEffect(() => onKeepAlive((s) => setOn(s.on)), []);
  if (!on) return null;
  return (
    <a class="flag" href="#/watchdog" title="This page is triggering the watchdog" data-testid="keepalive-flag">
      watchdog kept alive
    </a>
  );
}

// A view that throws while rendering shows what went wrong, not an empty page.
function Guard({ children }: { children: ComponentChildren }) {
  const [error, reset] = useErrorBoundary();
  if (error) {
    return (
      <div class="failure" role="alert">
        This view failed: {String((error as Error)?.message ?? error)}{' '}
        <button class="small" onClick={reset}>
          Try again
        </button>
      </div>
    );
  }
  return <>{children}</>;
}

function BoardSwitch({ session, onSwitch }: { session: Session; onSwitch: (url: string) => void }) {
  const [boards, setBoards] = useState(loadBoards());
  useEffect(() => {
    const f = () => setBoards(loadBoards());
    window.addEventListener(BOARDS_EVENT, f);
    // Another tab of the page may add or remove one too.
    window.addEventListener('storage', f);
    return () => {
      window.removeEventListener(BOARDS_EVENT, f);
      window.removeEventListener('storage', f);
    };
  }, []);
  const urls = [...new Set(['', ...boards.map((b) => b.url), session.baseUrl])];
  return (
    <select
      class="board-switch"
      aria-label="Board"
      data-testid="board-switch"
      value={session.baseUrl}
      onChange={(e) => onSwitch((e.target as HTMLSelectElement).value)}
    >
      {urls.map((u) => (
        <option key={u} value={u}>
          {boardLabel(u)}
          {u === session.baseUrl || tokenFor(u) ? '' : ' (log in)'}
        </option>
      ))}
    </select>
  );
}

function Shell(props: { session: Session; onLogout: () => void; onSwitch: (url: string) => void }) {
  const { session } = props;
  const [route, setRoute] = useState(routeFromHash());
  const [menu, setMenu] = useState(false);
  useEffect(() => {
    const f = () => {
      setRoute(routeFromHash());
      setMenu(false);
    };
    window.addEventListener('hashchange', f);
    return () => window.removeEventListener('hashchange', f);
  }, []);
  const View = route.view;
  const link = (r: (typeof ROUTES)[number]) => (
    <a key={r.id} href={`#/${r.id}`} class={r.id === route.id ? 'active' : ''} data-nav={r.id}>
      <Icon path={r.icon} />
      {r.title}
    </a>
  );
  return (
    <SessionContext.Provider value={session}>
      <SwitchContext.Provider value={props.onSwitch}>
      <div class={'shell' + (menu ? ' menu-open' : '')}>
        <header class="topbar">
          <button class="ghost menu-btn" aria-label="Menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
            ☰
          </button>
          <a class="brand hide-narrow" href="#/overview">
            <span class="logo">T</span> TOLVI
          </a>
          <BoardSwitch session={session} onSwitch={props.onSwitch} />
          <KeepAliveFlag />
          <span class="grow" />
          <ThemeButton />
          <span class="muted hide-narrow">admin</span>
          <button class="ghost small" onClick={props.onLogout} data-testid="logout">
            Log out
          </button>
        </header>
        <nav class="sidenav" aria-label="Views">
          {ROUTES.filter((r) => !r.tools).map(link)}
          <div class="sep" />
          {ROUTES.filter((r) => r.tools).map(link)}
        </nav>
        <main class="content" onClick={() => menu && setMenu(false)}>
          <LinkBanner key={session.baseUrl} baseUrl={session.baseUrl} />
          <DefaultPasswordBanner session={session} />
          <h1 class="page-title">{route.title}</h1>
          <Guard key={route.id + session.baseUrl}>
            <View />
          </Guard>
        </main>
      </div>
      <Notices />
      <QuestionHost />
      </SwitchContext.Provider>
    </SessionContext.Provider>
  );
}

function App() {
  const [session, setSession] = useState<Session | null>(loadSession());
  const [login, setLogin] = useState<{ reason: string; address: string }>({
    reason: '',
    address: new URLSearchParams(location.search).get('board') ?? '',
  });
  useEffect(() => {
    // A password changed on the page: the same board, a new token.
    const f = (e: Event) => setSession((e as CustomEvent<Session>).detail);
    window.addEventListener('tolvi-session', f);
    return () => window.removeEventListener('tolvi-session', f);
  }, []);
  useEffect(() => {
    if (!session) return;
    startMonitor(session);
    const off = onLinkState((kind, _detail, url) => {
      if (kind === 'auth' && url === session.baseUrl) logout('The board no longer accepts the password. Log in again.');
    });
    return () => {
      off();
      stopMonitor();
    };
  }, [session]);
  const logout = (reason = '') => {
    if (keepAliveState().on && keepAliveState().baseUrl === session?.baseUrl) stopKeepAlive();
    if (session) forgetSession(session.baseUrl);
    setLogin({ reason, address: session?.baseUrl ?? '' });
    setSession(null);
  };
  const switchBoard = (url: string) => {
    if (!session || url === session.baseUrl) return;
    const token = tokenFor(url);
    if (token) {
      const next = { baseUrl: url, token };
      storeSession(next);
      setSession(next);
    } else {
      setLogin({ reason: '', address: url });
      setSession(null);
    }
  };
  if (!session) {
    return (
      <>
        <Login
          reason={login.reason}
          address={login.address}
          onLogin={(s) => {
            setLogin({ reason: '', address: '' });
            setSession(s);
          }}
        />
        <Notices />
      </>
    );
  }
  const askLogout = async () => {
    const ka = keepAliveState();
    if (ka.on && ka.baseUrl === session.baseUrl) {
      const yes = await ask({
        title: 'Log out and stop the watchdog triggers?',
        text: 'This page keeps the watchdog of this board alive. After logging out nothing triggers it, and the board resets when its time-out runs out.',
        yes: 'Log out',
        danger: true,
      });
      if (!yes) return;
    }
    logout();
  };
  return <Shell session={session} onLogout={askLogout} onSwitch={switchBoard} />;
}

applyTheme(loadTheme());
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => applyTheme(loadTheme()));
const root = document.getElementById('app')!;
root.textContent = ''; // the note shown while the script loads
render(<App />, root);
