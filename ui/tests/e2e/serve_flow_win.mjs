// The main flow in an ordinary browser against the Windows quillmoor-serve.exe
// run by Wine: Debian's Chromium on a fixture in the Linux temporary folder,
// which Windows reaches under Z:\. The drives show, the fixture's Windows path
// is typed into the in-page field and scanned while the counters run, the
// chart and list show it, the breadcrumbs carry Windows paths while the user
// drills down and climbs back, and a drive letter mapped onto the fixture is
// scanned from its card and climbed back to its root. Deleting cannot succeed
// here (Wine's IFileOperation answers E_NOTIMPL, so nothing can reach a
// Recycle Bin): the page must report the failure and nothing on disk may
// change. A hostile name (legal on Windows) must render as text throughout.
// Last, Ctrl+C ends the server cleanly.
//
// Wine runs in a session of its own (scripts/wine-session.sh: its own prefix,
// HOME and XDG folders, never the real home), stopped at the end.
//
//   node ui/tests/e2e/serve_flow_win.mjs PATH/TO/quillmoor-serve.exe
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');
const { writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));
const kit = await import(path.join(here, 'serve_kit.mjs'));

const binary = process.argv[2];
if (!binary) throw new Error('usage: node serve_flow_win.mjs QUILLMOOR_SERVE_EXE');

// '<' and '>' cannot appear in a Windows name; entities and quotes can, and
// would turn into other text (or end an attribute) if the name were markup.
const HOSTILE = "&lt;img src=x onerror=alert(1)&gt; 'x'";
// The drive letter mapped onto the fixture (a fresh prefix has only C: and Z:).
const LETTER = 'Q:';

// The Linux path as Windows programs under Wine see it.
const windowsPath = (linux) => `Z:${linux.replaceAll('/', '\\')}`;

function startWine() {
  const script = path.join(repo, 'scripts/wine-session.sh');
  const out = execFileSync('bash', ['-c', `. "${script}" && wine_session_start >&2 && env -0`], {
    env: process.env,
    stdio: ['ignore', 'pipe', 'inherit'],
    timeout: 120000,
  });
  const env = {};
  for (const entry of out.toString('utf8').split('\0')) {
    const eq = entry.indexOf('=');
    if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
  }
  assert.ok(env.WINE_SESSION_DIR && env.WINEPREFIX, 'the Wine session did not start');
  return env;
}

function stopWine(env) {
  const script = path.join(repo, 'scripts/wine-session.sh');
  execFileSync('bash', ['-c', `. "${script}" && wine_session_stop`], { env, stdio: 'inherit', timeout: 60000 });
}

// Everything about an item that a deletion would change.
function snapshot(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const p = path.join(dir, name);
      const st = statSync(p);
      out.push(`${path.relative(root, p)} ${st.isDirectory() ? 'dir' : st.size}`);
      if (st.isDirectory()) walk(p);
    }
  };
  walk(root);
  return out;
}

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-serve-win-'));
const fixture = path.join(work, 'fixture');
const put = writeFlowFixture(fixture, HOSTILE);
// Empty files: they keep the walk busy for a while without changing a size.
for (let d = 0; d < 20; d++) {
  for (let f = 0; f < 50; f++) put(`bulk/d${d}/f${f}`, 0);
}
const before = snapshot(fixture);
const fixtureWin = windowsPath(fixture);

const steps = kit.stepRunner();
const { step } = steps;
const { waitUntil } = kit;

let env;
let server;
let browser;
try {
  env = startWine();
  // Wine's mount manager learns its drives when it starts: restart the
  // session's server once the new letter is in place.
  symlinkSync(fixture, path.join(env.WINEPREFIX, 'dosdevices', LETTER.toLowerCase()));
  execFileSync('bash', ['-c', 'wineserver -k; wineserver -w; wineserver -p 60; wine cmd /c exit >/dev/null 2>&1'], {
    env,
    stdio: 'inherit',
    timeout: 120000,
  });
  server = kit.startServer(path.join(repo, 'scripts/wine-run.sh'), [binary, '--no-open'], env);
  // Wine's first start of a program in a new prefix is slow.
  const address = await server.address(60000);
  browser = await kit.launchChromium();
  const { context, page, pageErrors } = await kit.openPage(browser);
  const { crumbs, crumbPaths, rows, text, crumbsAre, row, rowAction, confirmation } = kit.pageKit(page);
  const crumbPathsAre = (want) =>
    waitUntil(`breadcrumb paths ${JSON.stringify(want)}`, async () => JSON.stringify(await crumbPaths()) === JSON.stringify(want));

  await step('the printed address sets the cookie and lands on the clean address with the drives', async () => {
    await kit.landWithToken(page, context, address, { paths: 'windows', driveTimeoutMs: 30000 });
    const letters = await page.locator('#drives .drive .drive-letter').allTextContents();
    for (const letter of ['C:', LETTER, 'Z:']) assert.ok(letters.includes(letter), JSON.stringify(letters));
  });

  const scanProgress = await kit.watchProgress(page);

  await step('a typed Windows path is scanned with live counters, then charted', async () => {
    await kit.scanTypedFolder(page, { drive: 'Z:\\', folder: fixtureWin, scanProgress, chartTimeoutMs: 60000 });
    assert.deepEqual(await crumbs(), ['fixture']);
    assert.deepEqual(await crumbPaths(), [fixtureWin]);
    assert.deepEqual((await rows()).slice(0, 4), ['Videos', HOSTILE, 'Photos', 'notes.txt']);
    assert.equal(await text('#panel-size'), '6.77 MB');
    assert.match(await text('#toast'), /^Scanned 6\.77 MB in \d+\.\d s$/);
  });

  await step('the hostile name is text, not markup', async () => {
    assert.equal(await page.locator('img').count(), 0);
    assert.equal(await row(HOSTILE).locator('.row-name').textContent(), HOSTILE);
  });

  await step('rows open folders with Windows paths in the breadcrumbs; Up and Escape climb', async () => {
    await row('Photos').click();
    await crumbsAre(['fixture', 'Photos']);
    await row('2020').click();
    await crumbsAre(['fixture', 'Photos', '2020']);
    assert.deepEqual(await crumbPaths(), [fixtureWin, `${fixtureWin}\\Photos`, `${fixtureWin}\\Photos\\2020`]);
    await page.click('#btn-up');
    await crumbsAre(['fixture', 'Photos']);
    await page.keyboard.press('Escape');
    await crumbsAre(['fixture']);
  });

  await step('a confirmed deletion that cannot reach a Recycle Bin is reported and changes nothing', async () => {
    await rowAction(HOSTILE, '.act.danger');
    await confirmation.waitFor({ state: 'visible' });
    assert.equal(await confirmation.locator('.dlg-title').textContent(), 'Move to Recycle Bin?');
    assert.ok((await confirmation.locator('.dlg-message').textContent()).includes(HOSTILE));
    await confirmation.locator('button', { hasText: 'Delete' }).click();
    await waitUntil('the failure message', async () => /^Could not delete \(0x[0-9A-F]{8}\)$/.test(await text('#toast')), 30000);
    // No second question: the server cannot restart anything elevated.
    await confirmation.waitFor({ state: 'detached' });
    assert.deepEqual((await rows()).slice(0, 4), ['Videos', HOSTILE, 'Photos', 'notes.txt']);
    assert.equal(await text('#panel-size'), '6.77 MB');
    assert.equal(await page.locator('#freed').first().isVisible(), false);
    assert.deepEqual(snapshot(fixture), before);
    assert.equal(await page.locator('img').count(), 0);
  });

  await step('the page cannot move anything outside the scanned folder', async () => {
    const outside = path.join(work, 'keep.txt');
    writeFileSync(outside, 'keep');
    const answer = await page.evaluate(async (p) => {
      const r = await fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ kind: 'invoke', command: 'recycle', args: { path: p } }),
      });
      return [r.status, await r.text()];
    }, windowsPath(outside));
    assert.deepEqual(answer, [200, '{"err":"OUTSIDE_SCAN"}']);
    assert.equal(readFileSync(outside, 'utf8'), 'keep');
  });

  await step('a drive scanned from its card is climbed back to its root', async () => {
    await page.click('#btn-back');
    await waitUntil('the drives', () => page.locator('#view-drives').first().isVisible());
    await page.locator('#drives .drive').filter({ has: page.locator('.drive-letter', { hasText: LETTER }) }).click();
    await waitUntil('the chart', () => page.locator('#view-chart').first().isVisible(), 60000);
    await crumbPathsAre([`${LETTER}\\`]);
    await row('Photos').click();
    await row('2020').click();
    await crumbPathsAre([`${LETTER}\\`, `${LETTER}\\Photos`, `${LETTER}\\Photos\\2020`]);
    await page.click('#btn-up');
    await crumbPathsAre([`${LETTER}\\`, `${LETTER}\\Photos`]);
    await page.click('#btn-up');
    await crumbPathsAre([`${LETTER}\\`]);
    assert.ok((await crumbs())[0].includes(`(${LETTER})`), JSON.stringify(await crumbs()));
  });

  await step('nothing on the page failed and nothing on disk changed', async () => {
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(snapshot(fixture), before);
    assert.ok(existsSync(path.join(fixture, HOSTILE)));
  });

  await step('Ctrl+C ends the server cleanly', async () => {
    server.child.kill('SIGINT');
    assert.deepEqual(await server.end(20000), { code: 0, signal: null });
  });
} catch (error) {
  steps.fail('set-up', error);
} finally {
  if (browser) await browser.close();
  if (server && server.running()) server.child.kill('SIGKILL');
  if (server && steps.failed()) console.log(`server output:\n${server.output()}`);
  if (env) stopWine(env);
  rmSync(work, { recursive: true, force: true });
}

process.exit(steps.exitCode());
