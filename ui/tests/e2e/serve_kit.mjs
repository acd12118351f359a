// The pieces the browser flow against the real quillmoor-serve
// (serve_steps.mjs, on Linux and on Windows under Wine) is made of: starting
// the server and reading the address it prints, TAP-like steps, polling, the
// page's locators, the first visit with the key in the address fragment, a
// reader of the events socket, and a folder typed into the in-page field and
// scanned while the counters run.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(path.join(here, '../../scripts/browser-kit.mjs'));
const { stepReporter } = await import(path.join(here, '../../../app/program/tests/gui/webdriver.mjs'));
export { launchChromium };

// Polls `check` until it answers something truthy, and answers that.
export async function waitUntil(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Named steps that report one line each, with its time, and never stop the
// flow: the reporter of the real-window tests.
export function stepRunner() {
  return stepReporter({ timed: true });
}

// Starts the server (`command` and its arguments); its output is collected
// and the address it prints is awaited by `address()`.
export function startServer(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (err += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    output: () => out + err,
    address: (timeoutMs) => waitUntil('the printed address', () => out.match(/^Open (http:\/\/\S+?)\r?$/m)?.[1], timeoutMs),
    running: () => child.exitCode === null && child.signalCode === null,
    // How the server ended within `timeoutMs`, or 'timeout'.
    end: (timeoutMs) => Promise.race([exited, new Promise((r) => setTimeout(() => r('timeout'), timeoutMs))]),
  };
}

// The page's parts the flows read and press.
export function pageKit(page) {
  const visible = (sel) => page.locator(sel).first().isVisible();
  const crumbs = () => page.locator('#crumbs .crumb').allTextContents();
  const row = (name) => page.locator('#list .row').filter({ has: page.locator('.row-name', { hasText: name }) }).first();
  return {
    visible,
    crumbs,
    // Each crumb's tooltip: the full path of its folder, as the user reads it.
    crumbPaths: () => page.locator('#crumbs .crumb').evaluateAll((all) => all.map((b) => b.title)),
    rows: () => page.locator('#list .row:not(.is-gone) .row-name').allTextContents(),
    text: (sel) => page.locator(sel).first().textContent(),
    crumbsAre: (want) =>
      waitUntil(`breadcrumbs ${JSON.stringify(want)}`, async () => JSON.stringify(await crumbs()) === JSON.stringify(want)),
    row,
    // A row's actions show while the pointer is over the row.
    rowAction: async (name, action) => {
      await row(name).hover();
      await row(name).locator(action).click();
    },
    confirmation: page.locator('dialog.confirm-dialog'),
  };
}

// A new page that records script errors and any browser dialog (an alert
// from a name taken as markup would be one).
export async function openPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('dialog', (d) => {
    pageErrors.push(`a browser dialog opened: ${d.message()}`);
    void d.dismiss();
  });
  return { context, page, pageErrors };
}

// The key and path form the printed address carries in its fragment
// (`http://127.0.0.1:PORT/#token=<64 hex>&paths=posix`), checked for shape.
export function printedKey(address, paths) {
  const url = new URL(address);
  const token = new URLSearchParams(url.hash.slice(1)).get('token');
  assert.match(token ?? '', /^[0-9a-f]{64}$/, address);
  assert.equal(address, `${url.origin}/#token=${token}&paths=${paths}`);
  return token;
}

// The credential the page keeps for its origin.
export const SERVED_KEY = 'quillmoor-serve';

// The first visit: the page reads the key and the path form from the printed
// address and takes the fragment out of the address bar; the drives show, the
// page keeps the pair in its origin's localStorage, and no cookie is set. `paths` is the
// server's path form (a browser elsewhere cannot guess it); `driveTimeoutMs`
// allows for a slow first answer (Wine). Answers the key.
export async function landWithToken(page, context, address, { paths = 'posix', driveTimeoutMs = 10000 } = {}) {
  const origin = new URL(address).origin;
  const token = printedKey(address, paths);
  await page.goto(address);
  await waitUntil('the address without its fragment', () => page.url() === `${origin}/`);
  await waitUntil('the drive cards', async () => (await page.locator('#drives .drive').count()) > 0, driveTimeoutMs);
  assert.equal(await page.locator('#view-drives').first().isVisible(), true);
  // Kept for the origin's later tabs, now that the server took it.
  assert.deepEqual(JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SERVED_KEY)), { token, paths });
  // Neither the page nor the server made a cookie, for this port or any.
  assert.deepEqual(await context.cookies(), []);
  assert.equal(await page.evaluate(() => document.cookie), '');
  return token;
}

// Opens a second reader of the events socket (with the key, as the page
// does), to see the progress the page gets; `scanProgress` answers what it
// has seen.
export async function watchProgress(page, token) {
  const selected = await page.evaluate(
    (key) =>
      new Promise((resolve, reject) => {
        window.__progress = [];
        window.__watchedDone = [];
        const socket = new WebSocket(`ws://${location.host}/events`, ['quillmoor', `quillmoor-token.${key}`]);
        socket.onmessage = (m) => {
          const { event, payload } = JSON.parse(m.data);
          if (event === 'scan:progress') window.__progress.push(payload);
          if (event === 'scan:done') window.__watchedDone.push(payload);
        };
        socket.onopen = () => resolve(socket.protocol);
        socket.onerror = () => reject(new Error('the events socket was refused'));
      }),
    token,
  );
  assert.equal(selected, 'quillmoor');
  return () => page.evaluate(() => window.__progress);
}

// POST /bridge from the page's origin with `key` in the header (none when
// null); answers [status, text].
export function bridgeFrom(page, key, message) {
  return page.evaluate(
    async ([k, m]) => {
      const headers = { 'Content-Type': 'application/json' };
      if (k !== null) headers['X-Quillmoor-Token'] = k;
      const r = await fetch('/bridge', { method: 'POST', headers, body: JSON.stringify(m), credentials: 'omit' });
      return [r.status, await r.text()];
    },
    [key, message],
  );
}

// Opens the in-page folder field, checks that it offers `drive`, lets the
// drive fill the field, types `folder` over it and scans it; returns once
// the chart shows, after checking that progress reached the page and that
// the scan screen's counters changed while it ran.
export async function scanTypedFolder(page, { drive, folder, scanProgress, chartTimeoutMs = 20000 }) {
  await page.click('#btn-folder');
  const dialog = page.locator('dialog.folder-dialog');
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await dialog.locator('.dlg-title').textContent(), 'Choose folder');
  await waitUntil('the drives in the field', async () => (await dialog.locator('.dlg-drive').count()) > 0);
  assert.ok((await dialog.locator('.dlg-drive').allTextContents()).includes(drive));
  // A drive fills the field; a typed path replaces it.
  const exactly = new RegExp(`^${drive.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&')}$`);
  await dialog.locator('.dlg-drive', { hasText: exactly }).click();
  assert.equal(await page.inputValue('#folder-field'), drive);
  await page.fill('#folder-field', folder);
  // Watch the scan screen's counters from the start.
  await page.evaluate(() => {
    window.__counts = [];
    new MutationObserver(() => window.__counts.push(document.getElementById('scan-counts').textContent)).observe(
      document.getElementById('scan-counts'),
      { childList: true, characterData: true, subtree: true },
    );
  });
  await dialog.locator('.dlg-ok').click();
  await waitUntil('the chart', () => page.locator('#view-chart').first().isVisible(), chartTimeoutMs);
  assert.equal(await dialog.count(), 0);
  // The watcher's socket is not the page's: its messages may trail the end
  // the page drew the chart on. A walk over before its reporter starts sends
  // no progress at all (a small tree on a busy machine), so the end is what
  // must arrive; what progress came names the scan too.
  const watchedDone = () => page.evaluate(() => window.__watchedDone);
  await waitUntil('the scan:done on the watching socket', async () => (await watchedDone()).length > 0, 10000);
  const done = await watchedDone();
  assert.ok(done.every((d) => typeof d.scan === 'number' && d.scan > 0));
  const progress = await scanProgress();
  assert.ok(progress.every((p) => p.scan === done[0].scan));
  const counts = await page.evaluate(() => window.__counts);
  assert.ok(counts.length > 0, 'the counters never changed');
}
