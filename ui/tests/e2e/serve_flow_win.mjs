// The browser flow (serve_steps.mjs) against the Windows quillmoor-serve.exe
// run by Wine, on a fixture in the Linux temporary folder, which Windows
// reaches under Z:\. The breadcrumbs carry Windows paths, and a drive letter
// mapped onto the fixture is scanned from its card and climbed back to its
// root. Deleting cannot succeed here (Wine's IFileOperation answers
// E_NOTIMPL, so nothing can reach a Recycle Bin): the page must report the
// failure and nothing on disk may change. The hostile name is one Windows
// allows.
//
// Wine runs in a session of its own (scripts/wine-session.sh: its own prefix,
// HOME and XDG folders, never the real home), stopped at the end.
//
//   node ui/tests/e2e/serve_flow_win.mjs PATH/TO/quillmoor-serve.exe
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');
const { runServeFlow, snapshot } = await import(path.join(here, 'serve_steps.mjs'));
const { waitUntil } = await import(path.join(here, 'serve_kit.mjs'));

// '<' and '>' cannot appear in a Windows name; entities and quotes can, and
// would turn into other text (or end an attribute) if the name were markup.
const HOSTILE = "&lt;img src=x onerror=alert(1)&gt; 'x'";
// The drive letter mapped onto the fixture (a fresh prefix has only C: and Z:).
const LETTER = 'Q:';
const wineSession = path.join(repo, 'scripts/wine-session.sh');

function startWine() {
  const out = execFileSync('bash', ['-c', `. "${wineSession}" && wine_session_start >&2 && env -0`], {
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
  execFileSync('bash', ['-c', `. "${wineSession}" && wine_session_stop`], { env, stdio: 'inherit', timeout: 60000 });
}

// The fixture as it was before anything could delete from it.
let before;

await runServeFlow({
  entry: 'serve_flow_win.mjs',
  usage: 'QUILLMOOR_SERVE_EXE',
  workPrefix: 'quillmoor-serve-win-',
  hostile: HOSTILE,
  bulk: [20, 50],
  fixtureIn: (work) => path.join(work, 'fixture'),
  begin: async ({ fixture }) => {
    before = snapshot(fixture);
    const env = startWine();
    try {
      // Wine's mount manager learns its drives when it starts: restart the
      // session's server once the new letter is in place.
      symlinkSync(fixture, path.join(env.WINEPREFIX, 'dosdevices', LETTER.toLowerCase()));
      execFileSync('bash', ['-c', 'wineserver -k; wineserver -w; wineserver -p 60; wine cmd /c exit >/dev/null 2>&1'], {
        env,
        stdio: 'inherit',
        timeout: 120000,
      });
    } catch (error) {
      stopWine(env);
      throw error;
    }
    return env;
  },
  end: stopWine,
  server: (binary) => [path.join(repo, 'scripts/wine-run.sh'), [binary, '--no-open']],
  paths: 'windows',
  nativePath: (linux) => `Z:${linux.replaceAll('/', '\\')}`,
  separator: '\\',
  rootDrive: 'Z:\\',
  drives: ['C:', LETTER, 'Z:'],
  binName: 'Recycle Bin',
  confirmedDeletion: ({ step, page, parts, fixture, hostile, firstRows }) =>
    step('a confirmed deletion that cannot reach a Recycle Bin is reported and changes nothing', async () => {
      const { rows, text, rowAction, confirmation } = parts;
      await rowAction(hostile, '.act.danger');
      await confirmation.waitFor({ state: 'visible' });
      assert.ok((await confirmation.locator('.dlg-message').textContent()).includes(hostile));
      await confirmation.locator('button', { hasText: 'Delete' }).click();
      await waitUntil('the failure message', async () => /^Could not delete \(0x[0-9A-F]{8}\)$/.test(await text('#toast')), 30000);
      // No second question: the server cannot restart anything elevated.
      await confirmation.waitFor({ state: 'detached' });
      assert.deepEqual((await rows()).slice(0, 4), firstRows);
      assert.equal(await text('#panel-size'), '6.77 MB');
      assert.equal(await page.locator('#freed').first().isVisible(), false);
      assert.deepEqual(snapshot(fixture), before);
      assert.equal(await page.locator('img').count(), 0);
    }),
  moreSteps: async ({ step, page, parts, crumbPathsAre, fixture, hostile }) => {
    const { crumbs, row } = parts;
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
    await step('nothing on disk changed', async () => {
      assert.deepEqual(snapshot(fixture), before);
      assert.ok(existsSync(path.join(fixture, hostile)));
    });
  },
  // Wine's first start of a program in a new prefix is slow.
  timeouts: { address: 60000, drives: 30000, chart: 60000, end: 20000 },
});
