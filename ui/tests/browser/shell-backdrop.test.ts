import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { HarnessApi } from './harness';
import { startBrowser, type BrowserFixture } from './setup';

let fx: BrowserFixture;
beforeAll(async () => {
  fx = await startBrowser();
});
afterAll(async () => {
  await fx?.close();
});

// Loud colours, so that a wrong angle, centre or ellipse shows far beyond
// rounding; the glow half opaque, so that its fade to `transparent` counts.
const COLOURS = { tint1: 'rgb(0, 0, 255)', tint2: 'rgb(0, 255, 0)', glow: 'rgba(255, 0, 0, 0.5)' };

describe('the shell backdrop bitmap', () => {
  it.each([
    [360, 220],
    [200, 320],
  ])('matches the style sheet gradients it stands for, at %i x %i', async (w, h) => {
    const page = await (await fx.browser.newContext({ deviceScaleFactor: 1 })).newPage();
    await page.goto(`${fx.url}/harness/`);
    await page.waitForSelector('html[data-ready="1"]');
    // The gradients as style.css writes them for #shell.
    await page.evaluate(
      ([w, h, c]) => {
        const box = document.createElement('div');
        box.id = 'css';
        box.style.cssText =
          `position:fixed;left:0;top:0;width:${w}px;height:${h}px;` +
          `background: radial-gradient(120% 90% at 18% -12%, ${c.glow}, transparent 60%), ` +
          `linear-gradient(155deg, ${c.tint1}, ${c.tint2} 72%)`;
        document.body.replaceChildren(box);
      },
      [w, h, COLOURS] as const,
    );
    const shot = (await page.locator('#css').screenshot()).toString('base64');
    const worst = await page.evaluate(
      async ([w, h, c, shot]) => {
        const Q = (window as unknown as { Q: HarnessApi }).Q;
        const painted = document.createElement('canvas');
        painted.width = w;
        painted.height = h;
        const pctx = painted.getContext('2d')!;
        Q.paintBackdrop(pctx, w, h, c);
        const img = new Image();
        img.src = `data:image/png;base64,${shot}`;
        await img.decode();
        const seen = document.createElement('canvas');
        seen.width = w;
        seen.height = h;
        const sctx = seen.getContext('2d')!;
        sctx.drawImage(img, 0, 0);
        const a = pctx.getImageData(0, 0, w, h).data;
        const b = sctx.getImageData(0, 0, w, h).data;
        let diff = 0;
        for (let i = 0; i < a.length; i += 4) {
          for (let k = 0; k < 3; k++) diff = Math.max(diff, Math.abs(a[i + k]! - b[i + k]!));
        }
        return diff;
      },
      [w, h, COLOURS, shot] as const,
    );
    expect(worst).toBeLessThanOrEqual(6);
  });
});
