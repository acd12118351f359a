// Frame benchmark of the sunburst chart in headless Chromium (not a test):
// median time of one frame (step + paint) over 200 frames of a transition of
// the largest view the layout can produce.
//
//   npm run bench            # 900 x 700 layout pixels at pixel ratios 1 and 2

import path from 'node:path';
import { bundlePage, launchChromium, rm, serve, tempDir, UI_DIR } from '../scripts/browser-kit.mjs';

const FRAMES = 200;
const dir = await tempDir('quillmoor-bench-');
await bundlePage({ entry: path.join(UI_DIR, 'bench/bench.ts'), outDir: dir, title: 'Quillmoor chart benchmark' });
const server = await serve({ '/': dir });
const browser = await launchChromium();
try {
  for (const ratio of [1, 2]) {
    const context = await browser.newContext({ deviceScaleFactor: ratio, viewport: { width: 1000, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForSelector('html[data-ready="1"]');
    const r = await page.evaluate((frames) => window.runBench(900, 700, frames), FRAMES);
    const ms = (x) => x.toFixed(2).padStart(6);
    console.log(
      `ratio ${ratio}: ${r.sectors} sectors (${r.drawn} drawn) on ${r.rings} rings, ${r.frames} frames: ` +
        `median ${ms(r.medianMs)} ms (p90 ${ms(r.p90Ms)}); rasterised each frame: median ${ms(r.medianFlushedMs)} ms (p90 ${ms(r.p90FlushedMs)})`,
    );
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
