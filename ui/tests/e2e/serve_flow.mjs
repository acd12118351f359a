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
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { XSS, writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));
const kit = await import(path.join(here, 'serve_kit.mjs'));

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

const steps = kit.stepRunner();
const { step } = steps;
const { waitUntil } = kit;
const server = kit.startServer(binary, ['--no-open'], env);

let browser;
try {
  const address = await server.address();
  browser = await kit.launchChromium();
  const { context, page, pageErrors } = await kit.openPage(browser);
  const { visible, crumbs, rows, text, crumbsAre, row, rowAction, confirmation } = kit.pageKit(page);

  await step('the printed address sets the cookie and lands on the clean address with the drives', () =>
    kit.landWithToken(page, context, address),
  );

  await step('there are no window buttons or resize zones in a browser tab', async () => {
    assert.equal(await visible('.win-ctl'), false);
    assert.equal(await page.locator('.rz').evaluateAll((all) => all.filter((e) => e.offsetParent !== null).length), 0);
  });

  const scanProgress = await kit.watchProgress(page);

  await step('a typed folder in the in-page field is scanned with live counters, then charted', async () => {
    await kit.scanTypedFolder(page, { drive: '/', folder: fixture, scanProgress });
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
    assert.deepEqual(answer, [200, '{"err":"OUTSIDE_SCAN"}']);
    assert.ok(existsSync(outside));
  });

  await step('nothing on the page failed', async () => {
    assert.deepEqual(pageErrors, []);
  });

  await step('Ctrl+C ends the server cleanly', async () => {
    server.child.kill('SIGINT');
    assert.deepEqual(await server.end(10000), { code: 0, signal: null });
  });
} catch (error) {
  steps.fail('set-up', error);
} finally {
  if (browser) await browser.close();
  if (server.running()) server.child.kill('SIGKILL');
  if (steps.failed()) console.log(`server output:\n${server.output()}`);
  rmSync(work, { recursive: true, force: true });
}

process.exit(steps.exitCode());
