// The browser flow (serve_steps.mjs) against the Linux quillmoor-serve, in a
// temporary home with its own Trash: a confirmed deletion moves the item to
// that Trash and the view is repaired.
//
//   node ui/tests/e2e/serve_flow.mjs PATH/TO/quillmoor-serve
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { XSS } = await import(path.join(here, 'fixture.mjs'));
const { runServeFlow } = await import(path.join(here, 'serve_steps.mjs'));
const { waitUntil } = await import(path.join(here, 'serve_kit.mjs'));

await runServeFlow({
  entry: 'serve_flow.mjs',
  usage: 'QUILLMOOR_SERVE_BINARY',
  workPrefix: 'quillmoor-serve-',
  hostile: XSS,
  bulk: [40, 100],
  fixtureIn: (work) => path.join(work, 'home', 'fixture'),
  begin: async ({ work }) => {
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
    return env;
  },
  server: (binary) => [binary, ['--no-open']],
  paths: 'posix',
  nativePath: (p) => p,
  separator: '/',
  rootDrive: '/',
  drives: [],
  binName: 'Trash',
  confirmedDeletion: ({ step, page, parts, fixture, env, hostile }) =>
    step('a confirmed deletion moves the item to the Trash and repairs the view', async () => {
      const { rows, text, rowAction, confirmation } = parts;
      await rowAction(hostile, '.act.danger');
      await confirmation.waitFor({ state: 'visible' });
      assert.ok((await confirmation.locator('.dlg-message').textContent()).includes(hostile));
      assert.equal(await page.locator('img').count(), 0);
      await confirmation.locator('button', { hasText: 'Delete' }).click();
      await waitUntil('the message', async () => (await text('#toast')) === `To Trash: ${hostile} - 1.91 MB`);
      await waitUntil('the repaired view', async () => (await text('#panel-size')) === '4.86 MB');
      assert.deepEqual((await rows()).slice(0, 3), ['Videos', 'Photos', 'notes.txt']);
      assert.equal(await text('#freed'), '+1.91 MB this session');
      assert.equal(existsSync(path.join(fixture, hostile)), false);
      assert.deepEqual(readdirSync(path.join(env.XDG_DATA_HOME, 'Trash', 'files')), [hostile]);
      const info = readFileSync(path.join(env.XDG_DATA_HOME, 'Trash', 'info', `${hostile}.trashinfo`), 'utf8');
      assert.match(info, /^\[Trash Info\]\nPath=/);
      assert.equal(await page.locator('img').count(), 0);
    }),
  moreSteps: async () => {},
  timeouts: { address: 10000, drives: 10000, chart: 20000, end: 10000 },
});
