// The page quillmoor.exe serves to a browser when WebView2 is missing, seen
// by Debian's Chromium (Wine's loopback is Linux's): it loads from the
// printed address and lists the drives, scans a folder under Z:\ and shows
// its totals, and a command without the run's key is refused before it is
// looked at. Started by browser_fallback_test.sh once the program printed
// its address.
//
//   node browser_fallback_page.mjs ADDRESS FIXTURE_FOLDER
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.resolve(here, '../../../ui/tests/e2e');
const kit = await import(path.join(e2e, 'serve_kit.mjs'));
const { writeFlowFixture } = await import(path.join(e2e, 'fixture.mjs'));

const [address, fixture] = process.argv.slice(2);
if (!address || !fixture) throw new Error('usage: node browser_fallback_page.mjs ADDRESS FIXTURE_FOLDER');
const windowsPath = (linux) => `Z:${linux.replaceAll('/', '\\')}`;
// Sizes apart enough to fix the list's order; 7,100,000 bytes in all.
writeFlowFixture(fixture, 'report.pdf');

const steps = kit.stepRunner();
const { step } = steps;
let browser;
try {
  browser = await kit.launchChromium();
  const { context, page, pageErrors } = await kit.openPage(browser);
  const { rows, text } = kit.pageKit(page);
  let token;

  await step('the printed address loads the page, which lists the drives', async () => {
    token = await kit.landWithToken(page, context, address, { paths: 'windows', driveTimeoutMs: 60000 });
    const letters = await page.locator('#drives .drive .drive-letter').allTextContents();
    assert.ok(letters.includes('Z:'), JSON.stringify(letters));
  });

  await step('a folder under Z:\\ is scanned and its totals shown', async () => {
    await kit.scanTypedFolder(page, {
      drive: 'Z:\\',
      folder: windowsPath(fixture),
      scanProgress: await kit.watchProgress(page, token),
      chartTimeoutMs: 60000,
    });
    assert.deepEqual((await rows()).slice(0, 4), ['Videos', 'report.pdf', 'Photos', 'notes.txt']);
    assert.equal(await text('#panel-size'), '6.77 MB');
  });

  await step('a command without the key is refused; with it, it is answered', async () => {
    const outside = path.join(path.dirname(fixture), 'keep.txt');
    writeFileSync(outside, 'keep');
    const recycle = { kind: 'invoke', command: 'recycle', args: { path: windowsPath(outside) } };
    const [status] = await kit.bridgeFrom(page, null, recycle);
    assert.equal(status, 403);
    assert.deepEqual(await kit.bridgeFrom(page, token, recycle), [200, '{"err":"OUTSIDE_SCAN"}']);
    assert.equal(readFileSync(outside, 'utf8'), 'keep');
  });

  await step('nothing on the page failed', async () => {
    assert.deepEqual(pageErrors, []);
  });
} catch (error) {
  steps.fail('set-up', error);
} finally {
  if (browser) await browser.close();
}
process.exit(steps.exitCode());
