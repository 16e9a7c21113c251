// The management page in headless Chromium against running board services.
//
//   node browser_test.mjs --source DIR --svchost FILE --out DIR --password TEXT
//
// Builds the page from webui/ into OUT, starts two boards (A serves the page,
// B is managed from it across origins), drives the page through its views and
// saves screenshots in OUT/screenshots. Exits 77 when playwright-core or
// Chromium is missing, so that ctest reports the test as skipped.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { freePorts, startBoard } from './boards.mjs';

const SKIP = 77;
const CHROMIUM = '/usr/bin/chromium';
const { values: args } = parseArgs({
  options: { source: { type: 'string' }, svchost: { type: 'string' }, out: { type: 'string' }, password: { type: 'string' } },
});
const webui = join(args.source, 'webui');
if (!existsSync(join(webui, 'node_modules/playwright-core')) || !existsSync(CHROMIUM)) {
  console.log(`skipped: needs ${webui}/node_modules (npm ci in webui) and ${CHROMIUM}`);
  process.exit(SKIP);
}
if (!existsSync(args.svchost)) {
  console.error(`no ${args.svchost}: build tolvi-svchost first`);
  process.exit(1);
}
const { chromium } = createRequire(join(webui, 'package.json'))('playwright-core');
const here = new URL('.', import.meta.url).pathname;
const defaultPassword = args.password;
const shots = join(args.out, 'screenshots');
rmSync(shots, { recursive: true, force: true });
mkdirSync(shots, { recursive: true });

// The page as the board serves it, built from the sources under test, which
// must type-check as "npm run build" demands.
const typed = spawnSync(join(webui, 'node_modules/.bin/tsc'), ['--noEmit', '-p', webui], { encoding: 'utf8' });
if (typed.status !== 0) {
  console.error(`the page does not type-check:\n${typed.stdout}${typed.stderr}`);
  process.exit(1);
}
const page = join(args.out, 'page');
const built = spawnSync(join(webui, 'node_modules/.bin/vite'), ['build', '--outDir', page, '--emptyOutDir', '--logLevel', 'warn'], {
  cwd: webui,
  encoding: 'utf8',
  env: { ...process.env, TOLVI_DEFAULT_PASSWORD: defaultPassword },
});
if (built.status !== 0) {
  console.error(`the page does not build:\n${built.stdout}${built.stderr}`);
  process.exit(1);
}

// ---- a small runner: every step runs, failures are listed at the end -------

const failures = [];
async function step(name, run) {
  const started = Date.now();
  try {
    await run();
    console.log(`ok    ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL  ${name}\n      ${String(e.message ?? e).split('\n').join('\n      ')}`);
    const shot = join(shots, `failed-${failures.length}.png`);
    if (await tab.screenshot({ path: shot, fullPage: true }).catch(() => null)) console.log(`      the page then: ${shot}`);
  }
}
function expect(cond, what) {
  if (!cond) throw new Error(what);
}
// Polls a condition of the test's own (the boards' call traces) until it
// holds, or fails after `ms`.
async function until(cond, what, ms) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`not within ${ms / 1000} s: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const work = mkdtempSync(join(tmpdir(), 'tolvi-browser-'));
const boardFile = (name) => JSON.parse(readFileSync(join(here, name), 'utf8'));
const a = await startBoard({ svchost: args.svchost, page, dir: join(work, 'a'), board: boardFile('board_a.json') });
const b = await startBoard({ svchost: args.svchost, page, dir: join(work, 'b'), board: boardFile('board_b.json') });
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
const tab = await context.newPage();
tab.setDefaultTimeout(8000);

// The page loads nothing from outside the boards and throws nothing.
const origins = new Set([a.url, b.url]);
const strayRequests = [];
const pageErrors = [];
tab.on('request', (r) => {
  const u = new URL(r.url());
  if (!['data:', 'blob:'].includes(u.protocol) && !origins.has(u.origin)) strayRequests.push(r.url());
});
tab.on('pageerror', (e) => pageErrors.push(e.message));
// The page's own files, and how they came (the board sends compressed copies).
const pageFiles = new Map();
tab.on('response', (r) => {
  const u = new URL(r.url());
  if (u.origin === a.url && !u.pathname.startsWith('/ws/')) pageFiles.set(u.pathname, r.headers()['content-encoding'] ?? '');
});
// Refused connections are the test's own doing; anything else (a refused
// script or style, a failed render) is a fault.
tab.on('console', (m) => m.type() === 'error' && !m.text().includes('net::ERR_') && pageErrors.push(m.text()));

async function logIn(password, address = '') {
  await tab.getByTestId('login-form').waitFor();
  await tab.fill('input[name=board]', address);
  await tab.fill('input[name=password]', password);
  await tab.getByTestId('login-submit').click();
}
async function loginError() {
  return (await tab.getByTestId('login-error').textContent()) ?? '';
}
async function view(id) {
  await tab.click(`nav a[data-nav=${id}]`);
  await tab.waitForFunction((x) => location.hash === `#/${x}`, id);
}
// A call made the way any other client makes it.
async function callBoard(board, password, name, data) {
  const res = await fetch(`${board.url}/ws/tolviremote`, {
    method: 'POST',
    headers: { Authorization: `Basic ${Buffer.from(`admin:${password}`).toString('base64')}` },
    body: `tolviCall=${name}&data=${encodeURIComponent(JSON.stringify(data))}`,
  });
  return res.json();
}
// The trace lines of one library function, newest last.
const traced = (board, fn) => board.trace().filter((l) => l.call === fn);

try {
  await tab.goto(`${a.url}/`);

  await step('a wrong password is refused with a clear message', async () => {
    await logIn('not-the-password');
    expect((await loginError()).includes('Wrong password'), `login error: ${await loginError()}`);
    await tab.screenshot({ path: join(shots, 'login-wrong-password.png') });
  });

  await step('a board that does not answer is named in the log-in error', async () => {
    const [port] = await freePorts(1);
    origins.add(`http://127.0.0.1:${port}`);
    await logIn(defaultPassword, `http://127.0.0.1:${port}`);
    const text = await tab.getByTestId('login-error').filter({ hasText: 'Cannot reach' }).textContent();
    expect(text.includes(`127.0.0.1:${port}`), `login error: ${text}`);
  });

  await step('the page came compressed', async () => {
    const sent = [...pageFiles].filter(([path]) => path === '/' || /\.(js|css)$/.test(path));
    expect(sent.length >= 3 && sent.every(([, enc]) => enc === 'gzip'), `page files: ${JSON.stringify(sent)}`);
  });

  await step('the right password opens the overview', async () => {
    await logIn(defaultPassword);
    await tab.locator('nav a[data-nav=overview].active').waitFor();
  });

  await step('the charts start at the first sample, one voltage rail a chart', async () => {
    // Right after the log-in, before the second refresh.
    const root = tab.locator('#temps .chart .uplot');
    await tab.waitForFunction(() => document.querySelector('#temps .chart .uplot')?.dataset.xMin);
    const [min, max, now] = await root.evaluate((el) => [Number(el.dataset.xMin), Number(el.dataset.xMax), Date.now() / 1000]);
    expect(Math.abs(now - min) < 30 && max - min >= 59 && max - min < 120, `time axis from ${min} to ${max}, now ${now}`);
    await tab.locator('#volts [data-chart]').nth(1).locator('canvas').waitFor();
    const rails = await tab.locator('#volts [data-chart]').evaluateAll((els) => els.map((e) => e.dataset.chart));
    expect(JSON.stringify(rails) === '["VCORE","+12V"]', `voltage charts: ${rails}`);
  });

  await step('the default password is warned of', async () => {
    await tab.getByTestId('default-password').locator('a[href="#/settings"]').waitFor();
  });

  await step("the overview shows the board file's values", async () => {
    const identity = tab.locator('#identity');
    for (const text of ['Kestrel Works', 'Browser test board A', 'BT-A-0042', '9.8.7', 'TOLVIce browser-test 4.2.0']) {
      await identity.getByText(text, { exact: false }).first().waitFor();
    }
    await tab.locator('[data-stat=boots] b', { hasText: '4242' }).waitFor();
    await tab.locator('[data-stat=uptime] b', { hasText: /^1 d 01:0[12]/ }).waitFor();
    await tab.locator('#cpu', { hasText: 'Kestrel K2 dual-core test CPU' }).waitFor();
    await tab.locator('#temps .legend li', { hasText: 'CPU die' }).filter({ hasText: '61 °C' }).waitFor();
    await tab.locator('#volts .legend li', { hasText: 'VCORE' }).filter({ hasText: '987 mV' }).waitFor();
    await tab.locator('#fans .legend li', { hasText: 'Front intake' }).waitFor();
    await tab.locator('#temps .chart canvas').waitFor();
  });

  await step('the intruder status is shown and reset', async () => {
    await tab.locator('[data-stat=intruder]', { hasText: 'Intrusion detected' }).waitFor();
    await tab.getByTestId('intruder-reset').click();
    await tab.locator('[data-stat=intruder]', { hasText: 'No intrusion' }).waitFor();
    expect(traced(a, 'TolviResetIntruderStatus').length === 1, 'no TolviResetIntruderStatus call');
  });

  await step('the overview refreshes its readings with list calls', async () => {
    // Three more refreshes, and what the two rounds between them cost.
    const before = a.trace().length;
    const lists = () => a.trace().slice(before).filter((l) => l.call === 'TolviGetTempSensorList').length;
    await until(() => lists() >= 3, 'three refreshes of the temperatures', 20000);
    const calls = a.trace().slice(before).map((l) => l.call);
    const first = calls.indexOf('TolviGetTempSensorList');
    const third = calls.findIndex((c, i) => c === 'TolviGetTempSensorList' && calls.slice(first, i).filter((x) => x === c).length === 2);
    const round = calls.slice(first, third);
    expect(!calls.includes('TolviGetTempSensorValue'), 'the overview reads sensors one by one');
    expect(round.length <= 30, `${round.length} calls in two refreshes: ${round.join(' ')}`);
    await tab.screenshot({ path: join(shots, 'overview.png'), fullPage: true });
  });

  await step('the page fits a phone, light and dark', async () => {
    await tab.setViewportSize({ width: 390, height: 844 });
    try {
      // The charts follow the new width once their resize observers ran.
      const tooWide = () =>
        [...document.querySelectorAll('body *')]
          .filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
          .map((e) => `${e.tagName.toLowerCase()}.${e.className}`)
          .slice(0, 5);
      await tab.waitForFunction(`(${tooWide})().length === 0`, null, { timeout: 5000 }).catch(() => null);
      const wide = await tab.evaluate(`(${tooWide})()`);
      expect(wide.length === 0, `wider than a phone: ${wide.join(', ')}`);
      await tab.screenshot({ path: join(shots, 'overview-phone.png'), fullPage: true });
      await tab.emulateMedia({ colorScheme: 'dark' });
      await tab.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
      await tab.screenshot({ path: join(shots, 'overview-phone-dark.png'), fullPage: true });
    } finally {
      await tab.emulateMedia({ colorScheme: 'light' });
      await tab.setViewportSize({ width: 1280, height: 900 });
    }
  });

  await step('a fan set to a PWM value reads it back', async () => {
    await view('fans');
    const card = tab.locator('#fan-0');
    await card.getByTestId('fan-0-tab-pwm').click();
    await card.locator('input[name=targetPwm]').fill('77');
    await card.getByTestId('fan-0-apply').click();
    await card.getByTestId('fan-0-pwm').filter({ hasText: /^77$/ }).waitFor();
    await card.getByTestId('fan-0-mode').filter({ hasText: 'manual' }).waitFor();
    const set = traced(a, 'TolviSetFanModeManual').at(-1);
    expect(JSON.stringify(set?.args) === '[0,0,77]', `library got ${JSON.stringify(set?.args)}`);
    // The CPU fan by its role is fan 0 on this board: its speed follows the
    // list's, not the one read when the view opened.
    await tab.locator('#cpu-fan', { hasText: 'which of the numbered fans it is, the library does not say' }).waitFor();
    await tab.waitForFunction(
      () => {
        const now = document.querySelector('#fan-0 .sub')?.textContent?.match(/(\d+) rpm now/)?.[1];
        return now !== undefined && document.querySelector('[data-testid=cpu-fan-rpm]')?.textContent === `${now} rpm`;
      },
      null,
      { timeout: 15000 },
    );
    await tab.screenshot({ path: join(shots, 'fans.png'), fullPage: true });
  });

  await step('a value that does not fit its parameter is refused with its range, no call made', async () => {
    const card = tab.locator('#fan-0');
    const before = traced(a, 'TolviSetFanModeManual').length;
    await card.locator('input[name=targetPwm]').fill('256');
    await card.locator('label[title="uint8_t, 0 to 255"] input.invalid').waitFor();
    await card.getByTestId('fan-0-apply').click();
    await tab.locator('.notice', { hasText: 'targetPwm: 256 does not fit uint8_t (0 to 255)' }).waitFor();
    await tab.locator('#cpu-fan input[name=cpuFanSpeedPwm]').fill('-1');
    await tab.locator('#cpu-fan button', { hasText: 'Set PWM' }).click();
    await tab.locator('.notice', { hasText: 'cpuFanSpeedPwm: -1 does not fit uint8_t (0 to 255)' }).waitFor();
    expect(traced(a, 'TolviSetFanModeManual').length === before, 'the library was called');
    expect(traced(a, 'TolviSetCpuFanSpeed').length === 0, 'the library was called by role');
  });

  await step('a GPIO level toggled reads back', async () => {
    await view('gpio');
    await tab.getByTestId('gpio-0-level').filter({ hasText: 'Low' }).waitFor();
    await tab.getByTestId('gpio-0-toggle').click();
    await tab.getByTestId('gpio-0-level').filter({ hasText: 'High' }).waitFor();
    const set = traced(a, 'TolviGpioSetLevel').at(-1);
    expect(JSON.stringify(set?.args) === '[0,0,1]', `library got ${JSON.stringify(set?.args)}`);
  });

  await step('a storage write reads back', async () => {
    await view('storage');
    const area = tab.locator('#storage-0');
    await area.locator('input[name=writeOffset]').fill('8');
    await area.locator('textarea[name=writeData]').fill('de ad be ef 01');
    await area.getByTestId('storage-0-write').click();
    await area.getByTestId('storage-0-dump').filter({ hasText: 'de ad be ef 01' }).waitFor();
    // Read again on its own, a wider range around the bytes written.
    await area.locator('input[name=offset]').fill('0');
    await area.locator('input[name=dataLength]').fill('16');
    await area.getByTestId('storage-0-read').click();
    await area.getByTestId('storage-0-dump').filter({ hasText: /^000000.*de ad be ef 01/ }).waitFor();
    await tab.screenshot({ path: join(shots, 'storage.png'), fullPage: true });
  });

  await step('storage refuses bad hex and writes past the end, and sends the length asked for', async () => {
    const area = tab.locator('#storage-0');
    const size = Number((await area.locator('.sub').textContent()).match(/(\d+) bytes/)[1]);
    const writes = traced(a, 'TolviStorageWrite').length;
    await area.locator('textarea[name=writeData]').fill('de ad zz');
    await area.getByTestId('storage-0-write-problem').filter({ hasText: '"zz" is not hex bytes' }).waitFor();
    expect(await area.getByTestId('storage-0-write').isDisabled(), 'Write is enabled with bad hex');
    await area.locator('textarea[name=writeData]').fill('01 02 03 04 05');
    await area.locator('input[name=writeOffset]').fill(String(size - 2));
    await area.getByTestId('storage-0-write-problem').filter({ hasText: `The area holds ${size} bytes` }).waitFor();
    expect(await area.getByTestId('storage-0-write').isDisabled(), 'Write is enabled past the end');
    expect(traced(a, 'TolviStorageWrite').length === writes, 'a refused write reached the library');
    // A length beyond the bytes typed: the rest is zeros.
    await area.locator('input[name=writeOffset]').fill('32');
    await area.locator('input[name=writeLength]').fill('8');
    await area.getByTestId('storage-0-write').click();
    await area.getByTestId('storage-0-dump').filter({ hasText: '01 02 03 04 05 00 00 00' }).waitFor();
    const sent = traced(a, 'TolviStorageWrite').at(-1)?.args;
    expect(sent?.[2] === 32 && sent?.at(-1) === 8, `library got ${JSON.stringify(sent)}`);
  });

  await step('I2C, SPI and SMBus transfers take and show hex bytes', async () => {
    // The demo board's devices: an EEPROM at 0xa0 on I2C bus 0, a flash chip
    // on SPI bus 0, an SPD EEPROM at 0xa0 on SMBus controller 0.
    await view('buses');
    const i2c = tab.locator('#i2c');
    await i2c.locator('input[name=i2cAddress]').fill('0xa0');
    await i2c.locator('input[name=memoryAddress]').fill('0');
    await i2c.locator('input[name=dataLength]').fill('5');
    await i2c.getByTestId('i2c-read').click();
    await i2c.getByTestId('outcome').filter({ hasText: '54 4f 4c 56 49' }).waitFor();

    const spi = tab.locator('#spi');
    await spi.locator('input[name=command]').fill('0x9f');
    await spi.locator('input[name=commandSize]').fill('1');
    await spi.locator('input[name=numTransfers]').fill('3');
    await spi.getByTestId('spi-xfer').click();
    await spi.getByTestId('outcome').filter({ hasText: 'ef 40 14' }).waitFor();
    await tab.screenshot({ path: join(shots, 'buses.png'), fullPage: true });

    await view('smbus');
    const smbus = tab.locator('#smbus');
    await smbus.locator('select[name=transaction]').selectOption('TolviSmbusWriteByte');
    await smbus.locator('input[name=command]').fill('0x10');
    await smbus.locator('input[name=byte]').fill('0x5a');
    await smbus.getByTestId('smbus-run').click();
    await smbus.getByTestId('outcome').filter({ hasText: 'Write byte' }).filter({ hasText: 'success' }).waitFor();
    await smbus.locator('select[name=transaction]').selectOption('TolviSmbusReadByte');
    await smbus.getByTestId('smbus-run').click();
    await smbus.getByTestId('outcome').filter({ hasText: '0x5a' }).waitFor();
    const read = traced(a, 'TolviSmbusReadByte').at(-1);
    expect(JSON.stringify(read?.args) === '[0,0,160,16,"out"]', `library got ${JSON.stringify(read?.args)}`);
  });

  await step('SMART attributes carry their standard names', async () => {
    await view('disks');
    await tab.getByTestId('smart-open-1').click();
    const table = tab.getByTestId('smart-1');
    await table.locator('[data-smart-name=Reallocated_Sector_Ct]', { hasText: 'Reallocated sectors count' }).waitFor();
    const names = await table.locator('td[data-smart-name]').evaluateAll((tds) => tds.map((t) => t.dataset.smartName));
    expect(
      JSON.stringify(names) === '["Reallocated_Sector_Ct","Power_On_Hours","Power_Cycle_Count","Wear_Range_Delta","Temperature_Celsius","Total_LBAs_Written"]',
      `names: ${names}`,
    );
    await tab.screenshot({ path: join(shots, 'disks-smart.png'), fullPage: true });
  });

  await step('the console makes a call and shows its reply and curl command', async () => {
    await view('console');
    await tab.locator('[data-call=TolviGetCpuTemp]').click();
    await tab.fill('[data-param=cpuNr] input', '0');
    await tab.getByTestId('console-send').click();
    await tab.getByTestId('console-status').filter({ hasText: 'ret 0' }).waitFor();
    const reply = await tab.getByTestId('console-reply').textContent();
    expect(reply.includes('"cpuTemp", "v": 61'), `reply: ${reply}`);
    const curl = await tab.getByTestId('console-curl').textContent();
    expect(curl.includes('tolviCall=TolviGetCpuTemp') && curl.includes('-u admin') && !curl.includes(defaultPassword), `curl: ${curl}`);
    // The curl command runs as shown, once given the password.
    const run = spawnSync('sh', ['-c', curl.replace('-u admin', `-s -u 'admin:${defaultPassword}'`)], { encoding: 'utf8' });
    expect(run.stdout.includes('"cpuTemp", "v": 61'), `curl gave: ${run.stdout}${run.stderr}`);
    await tab.screenshot({ path: join(shots, 'console.png'), fullPage: true });
    // An input error takes the last reply off the screen and sends nothing.
    await tab.fill('[data-param=cpuNr] input', 'x');
    await tab.getByTestId('console-status').waitFor({ state: 'detached' });
    expect(await tab.getByTestId('console-send').isDisabled(), 'Send is enabled with a bad value');
    await tab.screenshot({ path: join(shots, 'console-input-error.png'), fullPage: true });
  });

  await step('the console shows each type and range, and sends a narrowed value only as given', async () => {
    await tab.evaluate(() => (location.hash = '#/console?call=TolviSetFanModeManual'));
    const pwm = tab.locator('[data-param=targetPwm]');
    await pwm.getByText('targetPwm · uint8_t, 0 to 255').waitFor();
    await tab.locator('[data-param=fanNr]').getByText('fanNr · int32_t, -2147483648 to 2147483647').waitFor();
    await tab.fill('[data-param=fanNr] input', '1');
    await tab.fill('[data-param=targetPwm] input', '300');
    await tab.getByTestId('console-input-error').filter({ hasText: '300 does not fit uint8_t (0 to 255)' }).waitFor();
    expect(await tab.getByTestId('console-send').isDisabled(), 'Send is enabled with 300 for a uint8_t');
    const before = traced(a, 'TolviSetFanModeManual').length;
    await tab.getByTestId('console-as-given').check();
    await tab.getByTestId('console-send').click();
    await tab.getByTestId('console-status').filter({ hasText: 'ret 0' }).waitFor();
    const sent = traced(a, 'TolviSetFanModeManual');
    expect(sent.length === before + 1 && JSON.stringify(sent.at(-1).args) === '[0,1,44]', `library got ${JSON.stringify(sent.at(-1)?.args)}`);
    await tab.screenshot({ path: join(shots, 'console-as-given.png'), fullPage: true });
  });

  await step('the console tries a call name the page does not know', async () => {
    await tab.evaluate(() => (location.hash = '#/console?call=Foo'));
    await tab.locator('.card h2', { hasText: /^Foo$/ }).waitFor();
    await tab.getByTestId('console-send').click();
    await tab.getByTestId('console-status').filter({ hasText: 'Unknown Function' }).waitFor();
    await tab.evaluate(() => (location.hash = '#/overview'));
  });

  await step('every view loads on the board without a failure', async () => {
    const ids = await tab.locator('nav a[data-nav]').evaluateAll((as) => as.map((x) => x.dataset.nav));
    const failed = [];
    for (const id of ids) {
      await view(id);
      await tab.waitForFunction(() => !document.querySelector('.loading'), null, { timeout: 8000 });
      for (const f of await tab.locator('.failure').allTextContents()) failed.push(`${id}: ${f}`);
      if (!(await tab.getByTestId('default-password').isVisible())) failed.push(`${id}: no default-password warning`);
      await tab.screenshot({ path: join(shots, `view-${id}.png`), fullPage: true });
    }
    expect(ids.length >= 14, `only ${ids.length} views`);
    expect(failed.length === 0, failed.join('\n'));
    // For a person to look at: every view dark, and on a phone light and dark.
    if (process.env.TOLVI_ALL_SCREENSHOTS) {
      try {
        for (const [width, height, scheme] of [[1280, 900, 'dark'], [390, 844, 'light'], [390, 844, 'dark']]) {
          await tab.setViewportSize({ width, height });
          await tab.emulateMedia({ colorScheme: scheme });
          for (const id of ids) {
            await tab.evaluate((x) => (location.hash = `#/${x}`), id);
            await tab.waitForFunction(() => !document.querySelector('.loading'), null, { timeout: 8000 });
            await tab.screenshot({ path: join(shots, `view-${id}-${width}-${scheme}.png`), fullPage: true });
          }
        }
      } finally {
        await tab.emulateMedia({ colorScheme: 'light' });
        await tab.setViewportSize({ width: 1280, height: 900 });
      }
    }
  });

  await step('the page manages another board across origins', async () => {
    await view('settings');
    await tab.fill('input[name=boardUrl]', b.url);
    await tab.fill('input[name=boardName]', 'Board B');
    await tab.getByTestId('board-add').click();
    // The top bar's menu has it at once.
    await tab.locator(`[data-testid=board-switch] option[value="${b.url}"]`, { hasText: 'Board B' }).waitFor({ state: 'attached' });
    await tab.getByTestId(`board-open-${b.url}`).click();
    await logIn(defaultPassword, b.url);
    await view('overview');
    await tab.locator('#identity', { hasText: 'Browser test board B' }).waitFor();
    await tab.locator('[data-stat=boots] b', { hasText: /^7$/ }).waitFor();
    expect(traced(b, 'TolviGetBoardInfo').length > 0, 'board B was not called');
    // Back to board A, whose password the page still holds.
    await tab.getByTestId('board-switch').selectOption('');
    await tab.locator('#identity', { hasText: 'Browser test board A' }).waitFor();
  });

  await step('a password changed elsewhere sends the page back to the log-in', async () => {
    // Another client changes board B's password while the page holds the old one.
    const reply = await callBoard(b, defaultPassword, 'TolviPasswd', [
      { i: 'newPassword', v: 'changed-elsewhere' },
      { i: 'oldPassword', v: defaultPassword },
    ]);
    expect(reply.ret === 0, `TolviPasswd: ${JSON.stringify(reply)}`);
    await tab.getByTestId('board-switch').selectOption(b.url);
    await tab.getByTestId('login-error').filter({ hasText: 'no longer accepts the password' }).waitFor();
    await logIn('changed-elsewhere', b.url);
    await tab.locator('#identity', { hasText: 'Browser test board B' }).waitFor();
    await tab.getByTestId('board-switch').selectOption('');
    await tab.locator('#identity', { hasText: 'Browser test board A' }).waitFor();
  });

  await step('the watchdog is kept alive from the page, the system state set after a question', async () => {
    await view('watchdog');
    await tab.getByTestId('watchdog-max').filter({ hasText: '255' }).waitFor();
    await tab.fill('input[name=timeout]', '30');
    await tab.getByTestId('watchdog-enable').click();
    await tab.fill('input[name=period]', '1');
    const before = traced(a, 'TolviWatchdogTrigger').length;
    await tab.getByTestId('watchdog-keepalive').click();
    await tab.getByTestId('keepalive-flag').waitFor();
    await until(() => traced(a, 'TolviWatchdogTrigger').length - before >= 2, 'two triggers at one a second', 15000);
    // Stopping while the watchdog is on asks first.
    await tab.getByTestId('watchdog-keepalive').click();
    await tab.getByTestId('question-yes').click();
    await tab.getByTestId('keepalive-flag').waitFor({ state: 'detached' });
    await tab.locator('#watchdog', { hasText: 'yes, with time-out 30' }).waitFor();
    await tab.getByTestId('watchdog-disable').click();
    await tab.locator('#watchdog', { hasText: 'no (since this page was opened)' }).waitFor();
    await tab.getByTestId('watchdog-unknown').filter({ hasText: 'this page cannot know' }).waitFor();
    expect(JSON.stringify(traced(a, 'TolviWatchdogEnable').at(-1)?.args) === '[0,30]', 'enable with 30');
    expect(traced(a, 'TolviWatchdogDisable').length === 1, 'no disable');

    await tab.fill('input[name=systemState]', '3');
    await tab.getByTestId('system-state-set').click();
    await tab.getByTestId('question-no').click();
    expect(traced(a, 'TolviSetSystemState').length === 0, 'the state was set without a yes');
    await tab.getByTestId('system-state-set').click();
    await tab.getByTestId('question-yes').click();
    await tab.locator('.notice', { hasText: 'System state 3: done' }).waitFor();
    expect(JSON.stringify(traced(a, 'TolviSetSystemState').at(-1)?.args) === '[0,3]', 'system state 3');
  });

  const newPassword = 'n3w Pässwort+&=%';
  await step('the password is changed and the next log-in needs the new one', async () => {
    await view('settings');
    await tab.fill('input[name=oldPassword]', defaultPassword);
    // Empty or shorter than 8 characters: refused by the page, though the
    // service would take it.
    for (const [typed, says] of [['', 'empty'], ['1234567', 'has 7 characters']]) {
      await tab.fill('input[name=newPassword]', typed);
      await tab.fill('input[name=newPasswordAgain]', typed);
      await tab.getByTestId('password-problem').filter({ hasText: says }).waitFor();
      expect(await tab.getByTestId('password-submit').isDisabled(), `"${typed}" can be submitted`);
    }
    expect((await callBoard(a, defaultPassword, 'TolviGetBootCounter', [])).ret === 0, 'the password changed');
    await tab.fill('input[name=newPassword]', newPassword);
    await tab.fill('input[name=newPasswordAgain]', newPassword);
    await tab.getByTestId('password-submit').click();
    await tab.getByTestId('password-result').waitFor();
    // The session goes on with the new password, and the warning is gone.
    await view('overview');
    await tab.locator('#identity', { hasText: 'Browser test board A' }).waitFor();
    await tab.getByTestId('default-password').waitFor({ state: 'detached' });
    await tab.getByTestId('logout').click();
    await logIn(defaultPassword);
    expect((await loginError()).includes('Wrong password'), `old password: ${await loginError()}`);
    await logIn(newPassword);
    await tab.locator('#identity', { hasText: 'Browser test board A' }).waitFor();
  });

  await step('a lost connection is shown, not a blank page', async () => {
    await a.stop();
    await tab.getByTestId('connection-lost').waitFor({ timeout: 10000 });
    const text = await tab.getByTestId('connection-lost').textContent();
    expect(text.includes('Cannot reach the board'), `banner: ${text}`);
    expect(await tab.locator('#identity', { hasText: 'Browser test board A' }).isVisible(), 'the last values are gone');
    await tab.screenshot({ path: join(shots, 'connection-lost.png'), fullPage: true });
  });

  await step('nothing was loaded from elsewhere and no script failed', async () => {
    expect(strayRequests.length === 0, `requests elsewhere: ${strayRequests.join(', ')}`);
    expect(pageErrors.length === 0, `errors on the page: ${pageErrors.join('; ')}`);
  });
} finally {
  await browser.close();
  await a.stop();
  await b.stop();
  if (failures.length === 0) rmSync(work, { recursive: true, force: true });
  else console.log(`board roots and logs kept in ${work}`);
}

console.log(failures.length ? `\n${failures.length} failed: ${failures.join('; ')}` : `\nall passed; screenshots in ${shots}`);
process.exit(failures.length ? 1 : 0);
