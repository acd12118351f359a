// Renders the chart drawing a made-up but realistic view in headless Chromium
// and saves a PNG, for looking at the picture by eye.
//
//   node scripts/screenshot.mjs [out.png] [--hover]

import path from 'node:path';
import { bundlePage, launchChromium, rm, serve, tempDir, UI_DIR } from './browser-kit.mjs';

const out = path.resolve(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? 'chart.png');
const hover = process.argv.includes('--hover');

const dir = await tempDir('quillmoor-shot-');
await bundlePage({ entry: path.join(UI_DIR, 'tests/browser/harness.ts'), outDir: dir });
const server = await serve({ '/': dir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 1 });
  await page.goto(`${server.url}/`);
  await page.waitForSelector('html[data-ready="1"]');
  const info = await page.evaluate((hover) => {
    const Q = window.Q;
    const { chart, frames } = Q.mount(900, 700);
    document.body.style.margin = '0';
    chart.setBaseHue(76);
    const view = Q.realisticView();
    chart.setData(view);
    frames.settle();
    const { arcs, ringR } = Q.layoutView(view, 900, 700, 76);
    const hovered = hover ? (arcs.find((a) => a.depth === 1 && a.dir) ?? null) : null;
    if (hovered) {
      chart.setHover(hovered);
      frames.settle();
    }
    return { sectors: arcs.length, rings: ringR.length - 1, hovered: hovered?.path ?? null };
  }, hover);
  await page.screenshot({ path: out });
  console.log(`${out}: ${info.sectors} sectors on ${info.rings} rings${info.hovered ? `, hovering ${info.hovered}` : ''}`);
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
