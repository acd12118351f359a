// The main flow in an ordinary browser: Debian's Chromium against the real
// quillmoor-serve on a fixture, in a temporary home with its own Trash. The
// printed address is opened, the token becomes a cookie, the drives show,
// a folder is typed into the in-page field and scanned while the counters
// run, the chart and list show it, the user drills down and climbs back,
// declines and then confirms the in-page confirmation, and the item is found
// in the Trash while the view is repaired. A hostile file name must render
// as text throughout. Last, Ctrl+C (SIGINT) ends the server cleanly.
//
//   node ui/tests/e2e/serve_flow.mjs PATH/TO/quillmoor-serve
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(path.join(here, '../../scripts/browser-kit.mjs'));
const { XSS, writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));

const binary = process.argv[2];
if (!binary) throw new Error('usage: node serve_flow.mjs QUILLMOOR_SERVE_BINARY');

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-serve-'));
const env = {
  ...process.env,
  HOME: path.join(work, 'home'),
  XDG_DATA_HOME: path.join(work, 'data'),
  XDG_CACHE_HOME: path.join(work, 'cache'),
  XDG_CONFIG_HOME: path.join(work, 'config'),
  XDG_RUNTIME_DIR: path.join(work, 'run'),
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
for (const dir of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
}

const fixture = path.join(env.HOME, 'fixture');
const put = writeFlowFixture(fixture);
// Empty files: they keep the walk busy for a while without changing a size.
for (let d = 0; d < 40; d++) {
  for (let f = 0; f < 100; f++) put(`bulk/d${d}/f${f}`, 0);
}

const results = [];
async function step(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push(true);
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push(false);
    console.log(`not ok - ${name}\n  ${String(error && error.stack ? error.stack : error).split('\n').join('\n  ')}`);
  }
}

const server = spawn(binary, ['--no-open'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
let serverOut = '';
let serverErr = '';
server.stdout.on('data', (chunk) => (serverOut += chunk));
server.stderr.on('data', (chunk) => (serverErr += chunk));
const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));

const waitUntil = async (what, check, timeoutMs = 10000) => {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

let browser;
try {
  const address = await waitUntil('the printed address', () => serverOut.match(/^Open (http:\/\/\S+)$/m)?.[1]);
  const origin = new URL(address).origin;
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('dialog', (d) => {
    pageErrors.push(`a browser dialog opened: ${d.message()}`);
    void d.dismiss();
  });

  const visible = (sel) => page.locator(sel).first().isVisible();
  const crumbs = () => page.locator('#crumbs .crumb').allTextContents();
  const rows = () => page.locator('#list .row:not(.is-gone) .row-name').allTextContents();
  const text = (sel) => page.locator(sel).first().textContent();
  const crumbsAre = (want) =>
    waitUntil(`breadcrumbs ${JSON.stringify(want)}`, async () => JSON.stringify(await crumbs()) === JSON.stringify(want));
  const row = (name) => page.locator('#list .row').filter({ has: page.locator('.row-name', { hasText: name }) }).first();
  // A row's actions show while the pointer is over the row.
  const rowAction = async (name, action) => {
    await row(name).hover();
    await row(name).locator(action).click();
  };

  await step('the printed address sets the cookie and lands on the clean address with the drives', async () => {
    await page.goto(address);
    assert.equal(page.url(), `${origin}/`);
    const cookies = Object.fromEntries((await context.cookies(origin)).map((c) => [c.name, c]));
    const secret = Object.keys(cookies).find((name) => name.startsWith('quillmoor-') && name !== 'quillmoor-road');
    assert.ok(secret, JSON.stringify(cookies));
    assert.equal(cookies[secret].httpOnly, true);
    assert.equal(cookies[secret].sameSite, 'Strict');
    // Scripts see only the mark that tells the page which road to take.
    assert.equal(await page.evaluate(() => document.cookie), 'quillmoor-road=http');
    await waitUntil('the drive cards', async () => (await page.locator('#drives .drive').count()) > 0);
    assert.equal(await visible('#view-drives'), true);
  });

  await step('there are no window buttons or resize zones in a browser tab', async () => {
    assert.equal(await visible('.win-ctl'), false);
    assert.equal(await page.locator('.rz').evaluateAll((all) => all.filter((e) => e.offsetParent !== null).length), 0);
  });

  // A second reader of the event stream, to see the progress the page gets.
  await page.evaluate(() => {
    window.__progress = [];
    const stream = new EventSource('/events');
    stream.onmessage = (m) => {
      const { event, payload } = JSON.parse(m.data);
      if (event === 'scan:progress') window.__progress.push(payload);
    };
  });

  await step('a typed folder in the in-page field is scanned with live counters, then charted', async () => {
    await page.click('#btn-folder');
    const dialog = page.locator('dialog.folder-dialog');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await dialog.locator('.dlg-title').textContent(), 'Choose folder');
    await waitUntil('the drives in the field', async () => (await dialog.locator('.dlg-drive').count()) > 0);
    assert.ok((await dialog.locator('.dlg-drive').allTextContents()).includes('/'));
    // A drive fills the field; a typed path replaces it.
    await dialog.locator('.dlg-drive', { hasText: /^\/$/ }).click();
    assert.equal(await page.inputValue('#folder-field'), '/');
    await page.fill('#folder-field', fixture);
    // Watch the scan screen's counters from the start.
    await page.evaluate(() => {
      window.__counts = [];
      new MutationObserver(() => window.__counts.push(document.getElementById('scan-counts').textContent)).observe(
        document.getElementById('scan-counts'),
        { childList: true, characterData: true, subtree: true },
      );
    });
    await dialog.locator('.dlg-ok').click();
    await waitUntil('the chart', () => visible('#view-chart'), 20000);
    assert.equal(await dialog.count(), 0);
    const progress = await page.evaluate(() => window.__progress);
    assert.ok(progress.length > 0, 'no scan:progress reached the page');
    assert.ok(progress.every((p) => typeof p.scan === 'number' && p.scan > 0));
    const counts = await page.evaluate(() => window.__counts);
    assert.ok(counts.length > 0, 'the counters never changed');
    assert.deepEqual(await crumbs(), ['fixture']);
    assert.deepEqual((await rows()).slice(0, 4), ['Videos', XSS, 'Photos', 'notes.txt']);
    assert.equal(await text('#panel-size'), '6.77 MB');
    assert.match(await text('#toast'), /^Scanned 6\.77 MB in \d+\.\d s$/);
  });

  await step('the hostile name is text, not markup', async () => {
    assert.equal(await page.locator('img').count(), 0);
    assert.equal(await row(XSS).locator('.row-name').textContent(), XSS);
  });

  await step('rows open folders; Up, a breadcrumb and Escape climb', async () => {
    await row('Photos').click();
    await crumbsAre(['fixture', 'Photos']);
    await row('2020').click();
    await crumbsAre(['fixture', 'Photos', '2020']);
    await page.click('#btn-up');
    await crumbsAre(['fixture', 'Photos']);
    await row('2020').click();
    await crumbsAre(['fixture', 'Photos', '2020']);
    await page.locator('#crumbs .crumb', { hasText: 'Photos' }).click();
    await crumbsAre(['fixture', 'Photos']);
    await page.keyboard.press('Escape');
    await crumbsAre(['fixture']);
  });

  const confirmation = page.locator('dialog.confirm-dialog');
  await step('a declined in-page confirmation leaves the item where it is', async () => {
    await rowAction('notes.txt', '.act.danger');
    await confirmation.waitFor({ state: 'visible' });
    assert.equal(await confirmation.locator('.dlg-title').textContent(), 'Move to Trash?');
    assert.deepEqual(await confirmation.locator('button').allTextContents(), ['Delete', 'Cancel']);
    // Escape answers like Cancel and does not climb out of the folder.
    await page.keyboard.press('Escape');
    await confirmation.waitFor({ state: 'detached' });
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(existsSync(path.join(fixture, 'notes.txt')));
    assert.deepEqual(await crumbs(), ['fixture']);
    assert.deepEqual((await rows()).slice(0, 4), ['Videos', XSS, 'Photos', 'notes.txt']);
  });

  await step('a confirmed deletion moves the item to the Trash and repairs the view', async () => {
    await rowAction(XSS, '.act.danger');
    await confirmation.waitFor({ state: 'visible' });
    assert.ok((await confirmation.locator('.dlg-message').textContent()).includes(XSS));
    assert.equal(await page.locator('img').count(), 0);
    await confirmation.locator('button', { hasText: 'Delete' }).click();
    await waitUntil('the message', async () => (await text('#toast')) === `To Trash: ${XSS} - 1.91 MB`);
    await waitUntil('the repaired view', async () => (await text('#panel-size')) === '4.86 MB');
    assert.deepEqual((await rows()).slice(0, 3), ['Videos', 'Photos', 'notes.txt']);
    assert.equal(await text('#freed'), '+1.91 MB this session');
    assert.equal(existsSync(path.join(fixture, XSS)), false);
    assert.deepEqual(readdirSync(path.join(env.XDG_DATA_HOME, 'Trash', 'files')), [XSS]);
    const info = readFileSync(path.join(env.XDG_DATA_HOME, 'Trash', 'info', `${XSS}.trashinfo`), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=/);
    assert.equal(await page.locator('img').count(), 0);
  });

  await step('the page cannot move anything outside the scanned folder', async () => {
    const outside = path.join(env.HOME, 'keep.txt');
    writeFileSync(outside, 'keep');
    const answer = await page.evaluate(async (p) => {
      const r = await fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ kind: 'invoke', command: 'recycle', args: { path: p } }),
      });
      return [r.status, await r.text()];
    }, outside);
    assert.deepEqual(answer, [200, '{"err":"INVALID_PATH"}']);
    assert.ok(existsSync(outside));
  });

  await step('nothing on the page failed', async () => {
    assert.deepEqual(pageErrors, []);
  });

  await step('Ctrl+C ends the server cleanly', async () => {
    server.kill('SIGINT');
    const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
    assert.deepEqual(end, { code: 0, signal: null });
  });
} catch (error) {
  results.push(false);
  console.log(`not ok - set-up\n  ${error && error.stack ? error.stack : error}`);
} finally {
  if (browser) await browser.close();
  if (server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
  if (results.includes(false)) console.log(`server output:\n${serverOut}${serverErr}`);
  rmSync(work, { recursive: true, force: true });
}

const failed = results.filter((ok) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 && results.length > 0 ? 0 : 1);
