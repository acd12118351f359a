// A scan file on the real program under a virtual display: the command-line
// scanner writes the flows' folder as a compressed scan file, the program is
// started with that file as its argument and shows it as it would a scan,
// switches between file sizes and sizes on disk, and refuses to touch local
// files for the imported items (here the very files the scan file was made
// from, which must stay where they are).
//
// Run by the window tests' launcher, which provides DISPLAY (with a window
// manager), HOME and the XDG folders inside QUILLMOOR_GUI_WORK, and
// QUILLMOOR_BINARY; QUILLMOOR_SCAN_BINARY is the command-line scanner:
//   QUILLMOOR_SCAN_BINARY=... app/program/tests/gui/run_gui_test.sh BINARY ui/tests/e2e/scan_file_flow.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startDriver, endRun, openSession, sleep, waitFor, stepReporter } = await import(
  path.join(here, '../../../app/program/tests/gui/webdriver.mjs')
);
const { XSS, writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));

const binary = process.env.QUILLMOOR_BINARY;
const scanner = process.env.QUILLMOOR_SCAN_BINARY;
const work = process.env.QUILLMOOR_GUI_WORK;
if (!binary || !scanner || !work) throw new Error('run this through app/program/tests/gui/run_gui_test.sh with QUILLMOOR_SCAN_BINARY');

const fixture = path.join(work, 'fixture');
writeFlowFixture(fixture);
const scanFile = path.join(work, 'fixture.json.zst');
execFileSync(scanner, [fixture, '--export', scanFile]);
const totals = Object.fromEntries(
  execFileSync(scanner, ['--import', scanFile], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => line.split(' ')),
);

const { step, fail, exitCode } = stepReporter();

const driver = await startDriver();
let session;
try {
  session = await openSession(driver, binary, [scanFile]);
  const text = (sel) =>
    session.run('const e = document.querySelector(arguments[0]); return e && !e.hidden ? e.textContent : null;', [sel]);
  const rows = () =>
    session.run('return [...document.querySelectorAll("#list .row .row-name")].map((e) => e.textContent);');

  await step('a scan file named on the command line opens as the scan it holds', async () => {
    await waitFor('the chart screen', () => session.run('return !document.getElementById("view-chart").hidden;'), 15000);
    assert.deepEqual(await rows(), ['Videos', XSS, 'Photos', 'notes.txt']);
    assert.equal(await text('#panel-size'), '6.77 MB');
    assert.equal(await text('#imported-note'), 'Opened from a scan file - the files are on another computer');
    assert.match(await text('#toast'), /^Opened 6\.77 MB from a scan file$/);
  });

  await step('the measure switch shows sizes on disk and back', async () => {
    const pressed = () =>
      session.run('return [...document.querySelectorAll("#measure .seg-btn")].map((b) => b.getAttribute("aria-pressed"));');
    assert.deepEqual(await pressed(), ['true', 'false']);
    await session.run('document.querySelector("#measure [data-measure=disk]").click();');
    await waitFor('the disk measure', async () => JSON.stringify(await pressed()) === '["false","true"]');
    if (totals.disk_bytes !== totals.bytes) {
      await waitFor('the total on disk', async () => (await text('#panel-size')) !== '6.77 MB');
    }
    await session.run('document.querySelector("#measure [data-measure=size]").click();');
    await waitFor('the file sizes again', async () => (await text('#panel-size')) === '6.77 MB');
  });

  await step('an imported item is never moved to the Trash, even where a local file has its path', async () => {
    await session.run(
      `const row = [...document.querySelectorAll('#list .row')].find((r) => r.querySelector('.row-name').textContent === 'notes.txt');
       row.querySelector('.act.danger').click();`,
    );
    await waitFor('the hint', async () => (await text('#toast')) === 'Opened from a scan file - the files are on another computer');
    await sleep(500);
    assert.ok(existsSync(path.join(fixture, 'notes.txt')));
    assert.deepEqual(await rows(), ['Videos', XSS, 'Photos', 'notes.txt']);
  });
} catch (error) {
  fail('set-up', error);
} finally {
  await endRun(driver, session);
}
process.exit(exitCode());
