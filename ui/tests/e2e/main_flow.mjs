// The main flow on the real program under a virtual display: a folder given
// on the command line is scanned at once, the chart and list show it, the
// user drills down and climbs back with a sector, rows, Up, the centre and
// Escape, and moves an item to the Trash after answering the native
// confirmation, which here is a real freedesktop Trash in a temporary home;
// last, the folder is started again while it is being scanned.
//
// Run by the window tests' launcher, which provides DISPLAY (with a window
// manager), HOME and the XDG folders inside QUILLMOOR_GUI_WORK, and
// QUILLMOOR_BINARY:
//   app/program/tests/gui/run_gui_test.sh BINARY ui/tests/e2e/main_flow.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startDriver, endRun, openSession, childPids, sleep, stepReporter, waitFor: waitForHarness } =
  await import(path.join(here, '../../../app/program/tests/gui/webdriver.mjs'));

const binary = process.env.QUILLMOOR_BINARY;
const { XSS, writeFlowFixture } = await import(path.join(here, 'fixture.mjs'));
const work = process.env.QUILLMOOR_GUI_WORK;
const dataHome = process.env.XDG_DATA_HOME;
if (!binary || !work || !dataHome) throw new Error('run this through app/program/tests/gui/run_gui_test.sh');

const fixture = path.join(work, 'fixture');
writeFlowFixture(fixture);

const x = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const findWindow = (name) => {
  try {
    return x('search', '--onlyvisible', '--name', name).split('\n')[0] || null;
  } catch {
    return null;
  }
};

// The real program under a shared, busy machine gets more time than the
// harness's default.
const waitFor = (what, check, timeoutMs = 8000) => waitForHarness(what, check, timeoutMs);

const { step, fail, exitCode } = stepReporter();

const driver = await startDriver();
let session;
let appPid;
try {
  session = await openSession(driver, binary, [fixture]);
  appPid = childPids(driver.proc.pid)[0];
  const win = await waitFor('the window', () => findWindow('^Quillmoor$'));
  x('windowactivate', '--sync', win);

  const page = {
    crumbs: () => session.run('return [...document.querySelectorAll("#crumbs .crumb")].map((e) => e.textContent);'),
    rows: () => session.run('return [...document.querySelectorAll("#list .row:not(.is-gone) .row-name")].map((e) => e.textContent);'),
    text: (sel) => session.run('const e = document.querySelector(arguments[0]); return e && !e.hidden ? e.textContent : null;', [sel]),
    clickRow: (name, what = '') =>
      session.run(
        `const row = [...document.querySelectorAll('#list .row')].find((r) => r.querySelector('.row-name').textContent === arguments[0]);
         (arguments[1] ? row.querySelector(arguments[1]) : row).click();`,
        [name, what],
      ),
    // Where the canvas's centre is, in window coordinates (the window has no frame).
    centre: () => session.run('const b = document.getElementById("canvas").getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];'),
  };
  const crumbsAre = (want) => waitFor(`breadcrumbs ${want}`, async () => JSON.stringify(await page.crumbs()) === JSON.stringify(want));
  const pointer = async (px, py) => {
    x('mousemove', '--window', win, String(Math.round(px)), String(Math.round(py)));
    await sleep(120);
  };

  await step('the command-line folder is scanned at once and shown as chart and list', async () => {
    await waitFor('the chart screen', () => session.run('return !document.getElementById("view-chart").hidden;'), 15000);
    assert.deepEqual(await page.crumbs(), ['fixture']);
    assert.deepEqual(await page.rows(), ['Videos', XSS, 'Photos', 'notes.txt']);
    assert.equal(await page.text('#panel-size'), '6.77 MB');
    assert.match(await page.text('#toast'), /^Scanned 6\.77 MB in \d+\.\d s$/);
    assert.equal(await session.run('return document.querySelectorAll("img").length;'), 0);
  });

  await step('a sector under the real pointer shows its tooltip and opens on click; Escape climbs back', async () => {
    const [cx, cy] = await page.centre();
    // The largest item starts at 12 o'clock; walk up from the centre until the pointer is over it.
    let found = null;
    for (let dy = 40; dy < 300 && !found; dy += 8) {
      await pointer(cx + 6, cy - dy);
      if ((await page.text('#tooltip .tip-name')) === 'Videos') found = [cx + 6, cy - dy];
    }
    assert.ok(found, 'no sector of Videos straight above the centre');
    assert.match(await page.text('#tooltip .tip-sub'), /^2\.86 MB - 42\.3% of this level$/);
    x('click', '1');
    await crumbsAre(['fixture', 'Videos']);
    x('key', 'Escape');
    await crumbsAre(['fixture']);
  });

  await step('rows open folders; Up and a click in the centre climb', async () => {
    await page.clickRow('Photos');
    await crumbsAre(['fixture', 'Photos']);
    await page.clickRow('2020');
    await crumbsAre(['fixture', 'Photos', '2020']);
    await session.run('document.getElementById("btn-up").click();');
    await crumbsAre(['fixture', 'Photos']);
    const [cx, cy] = await page.centre();
    await pointer(cx, cy);
    x('click', '1');
    await crumbsAre(['fixture']);
  });

  // The confirmation is a native dialog: two buttons side by side, the
  // confirming one first.
  const answer = async (which) => {
    const dlg = await waitFor('the confirmation dialog', () => findWindow('^Move to Trash\\?$'));
    const g = {};
    for (const line of x('getwindowgeometry', '--shell', dlg).split('\n')) {
      const [k, v] = line.split('=');
      g[k] = Number(v);
    }
    const bx = which === 'Delete' ? g.WIDTH / 4 : (3 * g.WIDTH) / 4;
    x('mousemove', '--window', dlg, String(Math.round(bx)), String(g.HEIGHT - 14));
    await sleep(150);
    x('click', '1');
    await waitFor('the dialog to close', () => !findWindow('^Move to Trash\\?$'));
  };

  await step('a declined confirmation leaves the item where it is', async () => {
    await page.clickRow('notes.txt', '.act.danger');
    await answer('Cancel');
    await sleep(300);
    assert.ok(existsSync(path.join(fixture, 'notes.txt')));
    assert.deepEqual(await page.rows(), ['Videos', XSS, 'Photos', 'notes.txt']);
  });

  await step('moving an item to the Trash repairs chart and list, counts the freed bytes and tells the user', async () => {
    await page.clickRow(XSS, '.act.danger');
    await answer('Delete');
    await waitFor('the message', async () => (await page.text('#toast')) === `To Trash: ${XSS} - 1.91 MB`);
    // The view is read again from the repaired tree.
    await waitFor('the new view', async () => (await page.text('#panel-size')) === '4.86 MB');
    assert.deepEqual(await page.rows(), ['Videos', 'Photos', 'notes.txt']);
    assert.equal(await page.text('#freed'), '+1.91 MB this session');
    assert.equal(existsSync(path.join(fixture, XSS)), false);
    const trashed = readdirSync(path.join(dataHome, 'Trash', 'files'));
    assert.deepEqual(trashed, [XSS]);
    const info = readFileSync(path.join(dataHome, 'Trash', 'info', `${XSS}.trashinfo`), 'utf8');
    assert.match(info, /^\[Trash Info\]\nPath=/);
    assert.equal(await session.run('return document.querySelectorAll("img").length;'), 0);
  });

  // Names that are not valid text: two files whose names differ only in an
  // invalid byte, beside one really named with U+FFFD. All three read alike;
  // the one confirmed must be the one that goes.
  const odd = path.join(fixture, 'odd');
  const oddName = (...bytes) => Buffer.concat([Buffer.from(`${odd}/bad`), Buffer.from(bytes), Buffer.from('.bin')]);
  const EVIL = 'evil\u202Egpj.exe';
  // The page shows the override as a marked code, so the name cannot read as "evilexe.jpg".
  const EVIL_SHOWN = 'evil\u27E8RLO\u27E9gpj.exe';
  await step('names with invalid bytes read as U+FFFD and the confirmed one is the one moved', async () => {
    mkdirSync(odd, { recursive: true });
    writeFileSync(oddName(0xfe), Buffer.alloc(300_000, 1));
    writeFileSync(oddName(0xff), Buffer.alloc(200_000, 2));
    writeFileSync(oddName(0xef, 0xbf, 0xbd), Buffer.alloc(100_000, 3)); // a real "\uFFFD"
    writeFileSync(path.join(odd, EVIL), Buffer.alloc(50_000, 4));
    await session.run('document.getElementById("btn-rescan").click();');
    await waitFor('the rescan', async () => JSON.stringify(await page.rows()) === JSON.stringify(['Videos', 'Photos', 'odd', 'notes.txt']), 15000);
    await page.clickRow('odd');
    await crumbsAre(['fixture', 'odd']);
    assert.deepEqual(await page.rows(), ['bad\uFFFD.bin', 'bad\uFFFD.bin', 'bad\uFFFD.bin', EVIL_SHOWN]);
    // The second row is the 200,000-byte file, the 0xFF name.
    await session.run('document.querySelectorAll("#list .row")[1].querySelector(".act.danger").click();');
    await answer('Delete');
    await waitFor('the repaired list', async () => (await page.rows()).length === 3);
    const left = readdirSync(odd, { encoding: 'buffer' }).map((b) => b.toString('hex')).sort();
    const want = [oddName(0xfe), oddName(0xef, 0xbf, 0xbd), Buffer.from(path.join(odd, EVIL))]
      .map((b) => b.subarray(Buffer.from(`${odd}/`).length).toString('hex'))
      .sort();
    assert.deepEqual(left, want);
  });

  await step('a right-to-left override in a name does not reorder the message around it', async () => {
    await page.clickRow(EVIL_SHOWN, '.act.danger');
    await answer('Delete');
    await waitFor('the message', async () => (await page.text('#toast')) === `To Trash: ${EVIL_SHOWN} - 48.8 KB`);
    // As WebKit draws it: the size after the whole name, the prefix before it.
    const [name, size, prefix] = await session.run(`
      const node = document.getElementById('toast').firstChild;
      const box = (piece) => {
        const at = node.textContent.indexOf(piece);
        const r = document.createRange();
        r.setStart(node, at);
        r.setEnd(node, at + piece.length);
        const b = r.getBoundingClientRect();
        return [b.left, b.right];
      };
      return [box(arguments[0]), box(' - 48.8 KB'), box('To Trash:')];`, [EVIL_SHOWN]);
    // A reordered sentence would move the size by a whole name's width; the
    // marked code's closing bracket may overhang the space after it by a pixel.
    assert.ok(size[0] >= name[1] - 2, `size ${size} inside name ${name}`);
    assert.ok(prefix[1] <= name[0] + 2, `prefix ${prefix} inside name ${name}`);
  });

  // Two starts of the same folder back to back: the first scan is replaced
  // while it runs and still ends with its own event, which must not end the
  // second. A few thousand files keep the first one busy long enough, and
  // their bytes make the folder a row of its own.
  await step('starting the folder under scan again follows the new scan to its end', async () => {
    const bulk = path.join(fixture, 'bulk');
    for (let d = 0; d < 40; d++) {
      mkdirSync(path.join(bulk, `d${d}`), { recursive: true });
      for (let f = 0; f < 100; f++) writeFileSync(path.join(bulk, `d${d}`, `f${f}`), Buffer.alloc(1000, 5));
    }
    await session.run(`
      window.__scanEnds = [];
      window.__drivesShown = false;
      window.__quillmoorHost.listen('scan:done', (p) => window.__scanEnds.push(p));
      new MutationObserver(() => {
        if (!document.getElementById('view-drives').hidden) window.__drivesShown = true;
      }).observe(document.getElementById('view-drives'), { attributes: true });
      const rescan = document.getElementById('btn-rescan');
      rescan.click();
      rescan.click();`);
    await waitFor('both scans to end', async () => (await session.run('return window.__scanEnds.length;')) === 2, 15000);
    await waitFor('the chart of the new scan', async () => (await page.rows()).includes('bulk'), 15000);
    // The superseded scan winds down while the new one runs: either may end first.
    const ends = (await session.run('return window.__scanEnds.map((e) => e.scan);')).sort((a, b) => a - b);
    assert.ok(ends[0] > 0 && ends[1] === ends[0] + 1, `scan numbers ${JSON.stringify(ends)}`);
    assert.equal(await session.run('return !document.getElementById("view-chart").hidden;'), true);
    assert.equal(await session.run('return window.__drivesShown;'), false);
  });
} catch (error) {
  fail('set-up', error);
} finally {
  await endRun(driver, session, appPid);
}

process.exit(exitCode());
