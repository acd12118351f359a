// Pictures of the whole page for looking at by eye: the drives, scan and
// chart screens in English and Russian, in a normal, a narrow (the window's
// minimum size) and a maximised window, with a stand-in host.
//
//   node scripts/page-screenshots.mjs [OUT_DIR]

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { buildPageDist, bundleFakeHost, launchChromium, rm, serve, tempDir } from './browser-kit.mjs';

const outDir = path.resolve(process.argv[2] ?? 'screenshots');
await mkdir(outDir, { recursive: true });

const dist = await tempDir('quillmoor-shots-');
buildPageDist(dist);
const fake = await bundleFakeHost();

const GB = 1024 ** 3;
const config = {
  drives: [
    { path: '/', label: '', total: 120 * GB, free: 31 * GB, removable: false },
    { path: '/home', label: 'Home', total: 930 * GB, free: 310 * GB, removable: false },
    { path: '/mnt/archive', label: 'Archive', total: 3725 * GB, free: 150 * GB, removable: false },
    { path: '/media/ann/SANDISK', label: 'SANDISK', total: 59 * GB, free: 22 * GB, removable: true },
  ],
  initialPath: null,
  progressSteps: 20,
};
const init = `${fake}
  __fakeHostBundle.install(Object.assign(${JSON.stringify(config)}, {
    trees: { '/home': __fakeHostBundle.treeFromView(__fakeHostBundle.realisticView('/home', 11)) },
  }));`;

const sizes = { normal: { width: 1180, height: 760 }, narrow: { width: 900, height: 600 }, max: { width: 1600, height: 1000 } };
const server = await serve({ '/app/': dist });
const browser = await launchChromium();
try {
  for (const locale of ['en-US', 'ru-RU']) {
    for (const [name, viewport] of Object.entries(sizes)) {
      const context = await browser.newContext({ locale, viewport, deviceScaleFactor: 1 });
      const page = await context.newPage();
      await page.addInitScript(init);
      if (name === 'max') await page.addInitScript('window.__fake.maximized = true;');
      await page.goto(`${server.url}/app/`);
      await page.waitForFunction(() => document.querySelectorAll('.drive').length > 0);
      await page.waitForTimeout(1400);
      const tag = `${locale.slice(0, 2)}-${name}`;
      await page.mouse.move(viewport.width / 2 - 60, 230);
      await page.waitForTimeout(500);
      await page.screenshot({ path: path.join(outDir, `drives-${tag}.png`) });
      await page.evaluate('window.__fake.holdScans = true');
      await page.locator('.drive', { hasText: 'Home' }).click();
      await page.waitForTimeout(1200);
      await page.screenshot({ path: path.join(outDir, `scan-${tag}.png`) });
      await page.evaluate('window.__fake.finishScan()');
      await page.waitForSelector('#view-chart:not([hidden])');
      await page.locator('#list .row').nth(1).click();
      await page.waitForTimeout(1500);
      const box = await page.locator('#canvas').boundingBox();
      await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 - 150);
      await page.locator('#list .row').nth(2).hover();
      await page.waitForTimeout(700);
      await page.screenshot({ path: path.join(outDir, `chart-${tag}.png`) });
      await context.close();
      console.log(`${tag}: drives, scan, chart`);
    }
  }
} finally {
  await browser.close();
  await server.close();
  await rm(dist, { recursive: true, force: true });
}
