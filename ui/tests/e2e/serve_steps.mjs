// The main flow in an ordinary browser against the real quillmoor-serve, step
// by step, for every host it runs on: serve_flow.mjs (Linux) and
// serve_flow_win.mjs (Windows under Wine) only name what differs (how the
// server starts and in which home, the path form, the hostile name the file
// system allows, where a deletion goes, what else the host has to show).
//
// Debian's Chromium opens the printed address, the page keeps its key and
// clears the address bar, no cookie is made, the drives show, a folder is typed into the in-page field and scanned while
// the counters run, the chart and list show it, the user drills down and
// climbs back, declines a deletion, then confirms one, and the page may not
// move anything outside the scanned folder. The hostile name must render as
// text throughout. Last, Ctrl+C (SIGINT) ends the server cleanly.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));
const kit = await import(path.join(here, 'serve_kit.mjs'));
const { waitUntil } = kit;

// Everything about a tree that a deletion would change.
export function snapshot(root) {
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

// Runs the flow and exits with its status. `host` names the differences:
//   entry, usage               the script's name and its argument, for the usage line
//   workPrefix                 the temporary folder's name
//   hostile                    the markup-like name written into the fixture
//   bulk                       [folders, files in each] of empty files that keep the walk busy
//   fixtureIn(work)            where the fixture goes
//   begin({ work, fixture })   makes the server's environment (its own home); async
//   end(env)                   undoes what begin made, when it made something
//   server(binary)             [command, arguments] that start the server
//   paths                      the path form the server tells the page: 'posix' or 'windows'
//   nativePath(linuxPath)      a path as the server's machine names it
//   separator                  between a folder and its items, in that form
//   rootDrive                  the drive the in-page field offers for the fixture
//   drives                     drive letters the drive screen must show
//   binName                    where a deletion goes, as the confirmation names it
//   confirmedDeletion(flow)    the step that confirms a deletion and checks its outcome
//   moreSteps(flow)            the host's own steps, before the last checks; `flow` also
//                              holds the browser, the context, the printed address,
//                              the origin and the key
//   timeouts                   { address, drives, chart, end } in milliseconds
export async function runServeFlow(host) {
  const binary = process.argv[2];
  if (!binary) throw new Error(`usage: node ${host.entry} ${host.usage}`);

  const work = mkdtempSync(path.join(tmpdir(), host.workPrefix));
  const fixture = host.fixtureIn(work);
  const put = writeFlowFixture(fixture, host.hostile);
  const [bulkFolders, bulkFiles] = host.bulk;
  for (let d = 0; d < bulkFolders; d++) {
    for (let f = 0; f < bulkFiles; f++) put(`bulk/d${d}/f${f}`, 0);
  }

  const steps = kit.stepRunner();
  const { step } = steps;
  const hostile = host.hostile;
  const fixtureNative = host.nativePath(fixture);
  const under = (...names) => [fixtureNative, ...names].join(host.separator);

  let env;
  let server;
  let browser;
  try {
    env = await host.begin({ work, fixture });
    server = kit.startServer(...host.server(binary), env);
    const address = await server.address(host.timeouts.address);
    browser = await kit.launchChromium();
    const { context, page, pageErrors } = await kit.openPage(browser);
    const parts = kit.pageKit(page);
    const { visible, crumbs, crumbPaths, rows, text, crumbsAre, row, rowAction, confirmation } = parts;
    const crumbPathsAre = (want) =>
      waitUntil(`breadcrumb paths ${JSON.stringify(want)}`, async () => JSON.stringify(await crumbPaths()) === JSON.stringify(want));
    const firstRows = ['Videos', hostile, 'Photos', 'notes.txt'];
    const origin = new URL(address).origin;
    const token = kit.printedKey(address, host.paths);
    const flow = { step, page, parts, crumbPathsAre, work, fixture, fixtureNative, env, hostile, firstRows, browser, context, address, origin, token };

    await step('the printed address hands the page its key, which it keeps, and lands on the clean address with the drives', async () => {
      await kit.landWithToken(page, context, address, { paths: host.paths, driveTimeoutMs: host.timeouts.drives });
      if (host.drives.length > 0) {
        const letters = await page.locator('#drives .drive .drive-letter').allTextContents();
        for (const letter of host.drives) assert.ok(letters.includes(letter), JSON.stringify(letters));
      }
    });

    await step('there are no window buttons or resize zones in a browser tab', async () => {
      assert.equal(await visible('.win-ctl'), false);
      assert.equal(await page.locator('.rz').evaluateAll((all) => all.filter((e) => e.offsetParent !== null).length), 0);
    });

    const scanProgress = await kit.watchProgress(page, token);

    await step('a typed folder in the in-page field is scanned with live counters, then charted', async () => {
      await kit.scanTypedFolder(page, {
        drive: host.rootDrive,
        folder: fixtureNative,
        scanProgress,
        chartTimeoutMs: host.timeouts.chart,
      });
      assert.deepEqual(await crumbs(), ['fixture']);
      assert.deepEqual(await crumbPaths(), [fixtureNative]);
      assert.deepEqual((await rows()).slice(0, 4), firstRows);
      assert.equal(await text('#panel-size'), '6.77 MB');
      assert.match(await text('#toast'), /^Scanned 6\.77 MB in \d+\.\d s$/);
    });

    await step('the hostile name is text, not markup', async () => {
      assert.equal(await page.locator('img').count(), 0);
      assert.equal(await row(hostile).locator('.row-name').textContent(), hostile);
    });

    await step('rows open folders, the breadcrumbs carry their paths; Up, a breadcrumb and Escape climb', async () => {
      await row('Photos').click();
      await crumbsAre(['fixture', 'Photos']);
      await row('2020').click();
      await crumbsAre(['fixture', 'Photos', '2020']);
      assert.deepEqual(await crumbPaths(), [under(), under('Photos'), under('Photos', '2020')]);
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
      assert.equal(await confirmation.locator('.dlg-title').textContent(), `Move to ${host.binName}?`);
      assert.deepEqual(await confirmation.locator('button').allTextContents(), ['Delete', 'Cancel']);
      // Escape answers like Cancel and does not climb out of the folder.
      await page.keyboard.press('Escape');
      await confirmation.waitFor({ state: 'detached' });
      await new Promise((r) => setTimeout(r, 300));
      assert.ok(existsSync(path.join(fixture, 'notes.txt')));
      assert.deepEqual(await crumbs(), ['fixture']);
      assert.deepEqual((await rows()).slice(0, 4), firstRows);
    });

    await host.confirmedDeletion(flow);

    await step('the page cannot move anything outside the scanned folder', async () => {
      const outside = path.join(work, 'keep.txt');
      writeFileSync(outside, 'keep');
      const recycle = { kind: 'invoke', command: 'recycle', args: { path: host.nativePath(outside) } };
      assert.deepEqual(await kit.bridgeFrom(page, token, recycle), [200, '{"err":"OUTSIDE_SCAN"}']);
      // Without the key the server does not even look at the command.
      const [status, refusal] = await kit.bridgeFrom(page, null, recycle);
      assert.equal(status, 403);
      assert.match(refusal, /^forbidden: open the address quillmoor-serve printed/);
      assert.equal(readFileSync(outside, 'utf8'), 'keep');
    });

    await host.moreSteps(flow);

    await step('nothing on the page failed', async () => {
      assert.deepEqual(pageErrors, []);
    });

    await step('Ctrl+C ends the server cleanly', async () => {
      server.child.kill('SIGINT');
      assert.deepEqual(await server.end(host.timeouts.end), { code: 0, signal: null });
    });
  } catch (error) {
    steps.fail('set-up', error);
  } finally {
    if (browser) await browser.close();
    if (server && server.running()) server.child.kill('SIGKILL');
    if (server && steps.failed()) console.log(`server output:\n${server.output()}`);
    if (env && host.end) host.end(env);
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(steps.exitCode());
}
