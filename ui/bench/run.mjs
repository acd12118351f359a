// Frame benchmark of the sunburst chart in headless Chromium (not a test).
// For the largest view the layout can produce, at 900 x 700 layout pixels and
// pixel ratios 1 and 2, it times:
//   - the full frame: step + paint of a transition frame, the canvas
//     rasterised after it (200 frames spread over the transition);
//   - the floor, in the same run: the same sectors of the same frames filled
//     in one colour without outlines, rasterised, each timed right after the
//     full frame of the same moment. It is drawn two ways, as one path and
//     sector by sector; the cheaper is the floor, since the pixels are the
//     same;
//   - a hover change: the pointer moves from one sector to its neighbour and
//     back on the settled view, every frame until the emphasis settles,
//     rasterised; on the top ring (the largest sectors) and the outermost.
//
//   npm run bench
//   QUILLMOOR_BENCH_ROUNDS=3 npm run bench      # fewer rounds (5 by default)
//   QUILLMOOR_BENCH_NO_LAYERS=1 npm run bench   # every frame painted sector by
//                                               # sector, as before the cached layers
//
// Goals are ratios within one round; each figure and ratio shown is the
// median over the rounds, with the rounds beside it, so that load from other
// processes on a shared machine hits every kind alike.

import path from 'node:path';
import { bundlePage, launchChromium, rm, serve, tempDir, UI_DIR } from '../scripts/browser-kit.mjs';

const FRAMES = 200;
const ROUNDS = Number(process.env.QUILLMOOR_BENCH_ROUNDS) || 5;
const LAYERS = !process.env.QUILLMOOR_BENCH_NO_LAYERS;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const list = (xs, digits = 1) => xs.map((x) => x.toFixed(digits)).join(' ');
const ms = (xs) => `${median(xs).toFixed(2).padStart(6)} ms  (rounds: ${list(xs)})`;
const ratio = (xs) => `${median(xs).toFixed(2).padStart(6)}x     (rounds: ${list(xs, 2)})`;

const dir = await tempDir('quillmoor-bench-');
await bundlePage({ entry: path.join(UI_DIR, 'bench/bench.ts'), outDir: dir, title: 'Quillmoor chart benchmark' });
const server = await serve({ '/': dir });
const browser = await launchChromium();
try {
  for (const pixelRatio of [1, 2]) {
    const context = await browser.newContext({ deviceScaleFactor: pixelRatio, viewport: { width: 1000, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForSelector('html[data-ready="1"]');
    const r = await page.evaluate(([frames, rounds, layers]) => window.runBench(900, 700, frames, rounds, layers), [FRAMES, ROUNDS, LAYERS]);
    const floor = r.floorOnePath.map((x, i) => Math.min(x, r.floorBySector[i]));
    const per = (xs, ys) => xs.map((x, i) => x / ys[i]);
    console.log(
      [
        `pixel ratio ${pixelRatio}${LAYERS ? '' : ', no cached layers'}: ${r.sectors} sectors (${r.drawn} drawn) on ${r.rings} rings; ` +
          `${r.frames} transition frames and ${r.hoverFrames} frames per hover change, per round`,
        `  step + paint (not rasterised):      ${ms(r.paint)}`,
        `  full frame (rasterised):            ${ms(r.frame)}`,
        `  floor as one path:                  ${ms(r.floorOnePath)}`,
        `  floor sector by sector:             ${ms(r.floorBySector)}`,
        `  full frame / floor:                 ${ratio(per(r.frame, floor))}   goal <= 2`,
        `  hover change, top ring, median:     ${ms(r.hoverTop)}`,
        `  hover change, top ring, mean:       ${ms(r.hoverTopMean)}`,
        `  hover change, outer ring, median:   ${ms(r.hoverOuter)}`,
        `  hover change, outer ring, mean:     ${ms(r.hoverOuterMean)}`,
        `  hover (top, mean) / full frame:     ${ratio(per(r.hoverTopMean, r.frame))}   goal <= 0.5`,
        `  hover (outer, mean) / full frame:   ${ratio(per(r.hoverOuterMean, r.frame))}   goal <= 0.5`,
      ].join('\n'),
    );
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
