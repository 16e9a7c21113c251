// Board services for the browser tests: each a tolvi-svchost of its own on a
// board root of its own (the page as windows/tolvigui, a throw-away TLS
// certificate, the password folder), a registry file with free ports, and a
// board description file.
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Ports reserved by tests/support/test_ports.py, which holds them (outside the
// kernel's ephemeral range, with a lock file each) until this process ends and
// closes its input: no other test can pick them meanwhile.
const portKeepers = [];
export async function freePorts(n) {
  const script = new URL('../support/test_ports.py', import.meta.url).pathname;
  const keeper = spawn(process.env.PYTHON || 'python3', [script, String(n)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  portKeepers.push(keeper);
  let text = '';
  for await (const chunk of keeper.stdout) {
    text += chunk;
    if (text.split('\n').length > n) break;
  }
  const ports = text.split('\n').slice(0, n).map(Number);
  if (ports.length !== n || ports.some((p) => !(p > 0))) throw new Error(`no ports reserved: ${text}`);
  return ports;
}

function certificate(dir) {
  const key = join(dir, 'key.pem');
  const crt = join(dir, 'crt.pem');
  const r = spawnSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=localhost', '-keyout', key, '-out', crt,
  ], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`openssl cannot make a test certificate: ${r.stderr || r.error}`);
  return readFileSync(key, 'utf8') + readFileSync(crt, 'utf8');
}

const hex8 = (n) => n.toString(16).padStart(8, '0');

async function waitForPage(url, child, log) {
  const until = Date.now() + 15000;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`tolvi-svchost ended with ${child.exitCode}:\n${log()}`);
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`tolvi-svchost does not serve ${url}:\n${log()}`);
}

// Starts one board: { url, root, stop(), log() }.
export async function startBoard({ svchost, page, dir, board }) {
  mkdirSync(join(dir, 'windows/tolvigui'), { recursive: true });
  mkdirSync(join(dir, 'Windows'), { recursive: true });
  cpSync(page, join(dir, 'windows/tolvigui'), { recursive: true });
  writeFileSync(join(dir, 'windows/tolvigui/ssl_cert.pem'), certificate(dir), { mode: 0o600 });
  writeFileSync(join(dir, 'board.json'), JSON.stringify(board, null, 2));
  const [plain, secure] = await freePorts(2);
  writeFileSync(
    join(dir, 'tolvi.reg'),
    [
      'Windows Registry Editor Version 5.00',
      '',
      '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI]',
      '"UseNotSecured"=dword:00000001',
      `"ServerPort"=dword:${hex8(plain)}`,
      `"ServerSecurePort"=dword:${hex8(secure)}`,
      // The page's tests fail log-ins on purpose, all from one address.
      '"LoginLockout"=dword:00000000',
      '',
    ].join('\r\n'),
  );
  let output = '';
  const child = spawn(svchost, ['--root', dir, '--registry', join(dir, 'tolvi.reg')], {
    env: { ...process.env, TOLVI_SIM_BOARD: 'board.json', TOLVI_SIM_TRACE: 'trace.jsonl' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const url = `http://127.0.0.1:${plain}`;
  const log = () => output;
  await waitForPage(`${url}/`, child, log);
  return {
    url,
    root: dir,
    log,
    trace: () => readFileSync(join(dir, 'trace.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l)),
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve(child.exitCode);
        child.once('exit', (code) => resolve(code));
        child.kill('SIGTERM');
      }),
  };
}
