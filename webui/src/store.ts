// What the page keeps: the boards it knows (local storage, no secrets), the
// credentials of the boards logged in to (session storage only, so they end
// with the browser session), the theme, and passing notices.
import type { Session } from './api';

export interface Board {
  name: string;
  url: string; // '' is the board that served the page
}

const BOARDS_KEY = 'tolvi.boards';
const SESSIONS_KEY = 'tolvi.sessions';
const CURRENT_KEY = 'tolvi.current';
const THEME_KEY = 'tolvi.theme';

function readJson<T>(storage: Storage, key: string, fallback: T): T {
  try {
    const v = storage.getItem(key);
    return v ? (JSON.parse(v) as T) : fallback;
  } catch {
    return fallback;
  }
}

export function loadBoards(): Board[] {
  const boards = readJson<Board[]>(localStorage, BOARDS_KEY, []);
  return boards.filter((b) => b && typeof b.url === 'string' && typeof b.name === 'string');
}

// Whoever lists the boards (the top bar's menu) hears of every change.
export const BOARDS_EVENT = 'tolvi-boards';
function saveBoards(boards: Board[]) {
  localStorage.setItem(BOARDS_KEY, JSON.stringify(boards));
  window.dispatchEvent(new Event(BOARDS_EVENT));
}

export function saveBoard(board: Board) {
  saveBoards([...loadBoards().filter((b) => b.url !== board.url), board]);
}

export function removeBoard(url: string) {
  saveBoards(loadBoards().filter((b) => b.url !== url));
}

export function boardLabel(url: string): string {
  const known = loadBoards().find((b) => b.url === url);
  if (known?.name) return known.name;
  return url ? new URL(url).host : location.host || 'this board';
}

export function loadSession(): Session | null {
  const url = sessionStorage.getItem(CURRENT_KEY);
  if (url === null) return null;
  const tokens = readJson<Record<string, string>>(sessionStorage, SESSIONS_KEY, {});
  return tokens[url] ? { baseUrl: url, token: tokens[url] } : null;
}

export function tokenFor(url: string): string | undefined {
  return readJson<Record<string, string>>(sessionStorage, SESSIONS_KEY, {})[url];
}

export function storeSession(s: Session) {
  const tokens = readJson<Record<string, string>>(sessionStorage, SESSIONS_KEY, {});
  tokens[s.baseUrl] = s.token;
  sessionStorage.setItem(SESSIONS_KEY, JSON.stringify(tokens));
  sessionStorage.setItem(CURRENT_KEY, s.baseUrl);
}

export function forgetSession(url: string) {
  const tokens = readJson<Record<string, string>>(sessionStorage, SESSIONS_KEY, {});
  delete tokens[url];
  sessionStorage.setItem(SESSIONS_KEY, JSON.stringify(tokens));
  sessionStorage.removeItem(CURRENT_KEY);
}

export type Theme = 'auto' | 'light' | 'dark';

export function loadTheme(): Theme {
  const t = localStorage.getItem(THEME_KEY);
  return t === 'light' || t === 'dark' ? t : 'auto';
}

export function applyTheme(t: Theme) {
  localStorage.setItem(THEME_KEY, t);
  const dark = t === 'dark' || (t === 'auto' && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  window.dispatchEvent(new Event('tolvi-theme'));
}

export interface Notice {
  id: number;
  text: string;
  tone: 'ok' | 'warn' | 'bad';
}
type NoticeListener = (list: Notice[]) => void;
let notices: Notice[] = [];
let nextNotice = 1;
const noticeListeners = new Set<NoticeListener>();

export function notify(text: string, tone: Notice['tone'] = 'ok') {
  const n = { id: nextNotice++, text, tone };
  notices = [...notices.slice(-2), n];
  noticeListeners.forEach((l) => l(notices));
  setTimeout(() => dismiss(n.id), tone === 'ok' ? 2500 : 8000);
}

export function dismiss(id: number) {
  notices = notices.filter((n) => n.id !== id);
  noticeListeners.forEach((l) => l(notices));
}

export function onNotices(l: NoticeListener): () => void {
  noticeListeners.add(l);
  return () => noticeListeners.delete(l);
}
