// Frame benchmark of the sunburst chart in headless Chromium (not a test):
// median time of one frame (step + paint) over 200 frames of a transition of
// the largest view the layout can produce.
//
//   npm run bench            # 900 x 700 layout pixels at pixel ratios 1 and 2
//
// Each figure is measured in several rounds; on a shared machine the lowest
// round median is the one least disturbed by other work, and all are shown.

import path from 'node:path';
import { bundlePage, launchChromium, rm, serve, tempDir, UI_DIR } from '../scripts/browser-kit.mjs';

const FRAMES = 200;
const ROUNDS = 5;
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
    const r = await page.evaluate(([frames, rounds]) => window.runBench(900, 700, frames, rounds), [FRAMES, ROUNDS]);
    const list = (xs) => xs.map((x) => x.toFixed(1)).join(' ');
    console.log(
      `pixel ratio ${ratio}: ${r.sectors} sectors (${r.drawn} drawn) on ${r.rings} rings, ${r.frames} frames per round\n` +
        `  step + paint:                  best median ${Math.min(...r.medians).toFixed(2)} ms  (rounds: ${list(r.medians)})\n` +
        `  step + paint + rasterisation:  best median ${Math.min(...r.flushedMedians).toFixed(2)} ms  (rounds: ${list(r.flushedMedians)})`,
    );
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
