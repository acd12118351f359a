import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { HarnessApi, ViewNode } from './harness';
import { hslToRgb, startBrowser, type BrowserFixture } from './setup';
import { file, folder } from '../fixtures/views';

let fx: BrowserFixture;
beforeAll(async () => {
  fx = await startBrowser();
});
afterAll(async () => {
  await fx?.close();
});

async function harness(deviceScaleFactor = 1): Promise<Page> {
  const context = await fx.browser.newContext({ deviceScaleFactor });
  const page = await context.newPage();
  await page.goto(`${fx.url}/harness/`);
  await page.waitForSelector('html[data-ready="1"]');
  return page;
}

/**
 * "a" (80 % of the turn, a folder) over "x" and "y" on ring 2; "b" (20 %, a
 * file) with nothing outside it, so ring 2 shows only its backdrop there.
 */
const view: ViewNode = folder('/r', [
  folder('/r/a', [file('/r/a/x', 600), file('/r/a/y', 200)]),
  file('/r/b', 200),
]);

interface Probe {
  /** RGBA read back at each named point. */
  px: Record<string, number[]>;
  ringR: number[];
  hues: Record<string, number>;
  backing: [number, number];
}

/** Draws the view on a 400 x 300 canvas, settles, reads chosen points; then hovers "a" and reads again. */
async function drawAndProbe(page: Page): Promise<{ still: Probe; hovered: Probe }> {
  return page.evaluate((view) => {
    const Q = (window as unknown as { Q: HarnessApi }).Q;
    const { canvas, chart, frames } = Q.mount(400, 300);
    chart.setBaseHue(76);
    chart.setData(view);
    frames.settle();
    // The sectors as the chart lays them out, to know where to look.
    const { arcs, ringR } = Q.layoutView(view, 400, 300, 76);
    const ratio = canvas.width / 400;
    const a = arcs.find((x) => x.key === '/r/a')!;
    const b = arcs.find((x) => x.key === '/r/b')!;
    const polar = (angle: number, r: number) => Q.pixel(canvas, (200 + r * Math.cos(angle)) * ratio, (150 + r * Math.sin(angle)) * ratio);
    const midA = (a.a0 + a.a1) / 2;
    const midB = (b.a0 + b.a1) / 2;
    const probe = () => ({
      px: {
        sectorB: polar(midB, (b.r0 + b.r1) / 2),
        backdropBeyondB: polar(midB, (ringR[1]! + ringR[2]!) / 2),
        centre: Q.pixel(canvas, 200 * ratio, 150 * ratio),
        outside: Q.pixel(canvas, 2, 2),
        // Pixels are read whole, so points keep a pixel's width from every edge.
        justBeyondA: polar(midA, a.r1 + 1),
        wellBeyondA: polar(midA, a.r1 + 2),
      },
      ringR: [...ringR],
      hues: Object.fromEntries(arcs.map((x) => [x.key, x.hue])),
      backing: [canvas.width, canvas.height] as [number, number],
    });
    const still = probe();
    chart.setHover(a);
    frames.settle();
    return { still, hovered: probe() };
  }, view);
}

function expectColour(actual: number[] | undefined, rgb: number[], alpha: number, tol = 2): void {
  expect(actual).toBeDefined();
  const [r, g, b, a] = actual!;
  expect(Math.abs(a! - alpha), `alpha of ${actual}`).toBeLessThanOrEqual(1);
  for (const [i, v] of [r, g, b].entries()) expect(Math.abs(v! - rgb[i]!), `channel ${i} of ${actual} vs ${rgb}`).toBeLessThanOrEqual(tol);
}

describe.each([1, 2])('painting at device pixel ratio %i', (ratio) => {
  let probe: { still: Probe; hovered: Probe };
  beforeAll(async () => {
    const page = await harness(ratio);
    probe = await drawAndProbe(page);
    await page.context().close();
  });

  it('sizes the backing store by the pixel ratio', () => {
    expect(probe.still.backing).toEqual([400 * ratio, 300 * ratio]);
    expect(probe.still.ringR.map((r) => Math.round(r * 100) / 100)).toEqual([62, 104.91, 140]);
  });

  it('fills a sector with its colour', () => {
    // "b" is centred at 90 % of the turn: hue 76 + 40.
    expect(probe.still.hues['/r/b']).toBeCloseTo(116, 10);
    expectColour(probe.still.px.sectorB, hslToRgb(116, 57, 53), 255);
  });

  it('draws the centre disc and leaves the corners clear', () => {
    expectColour(probe.still.px.centre, [8, 10, 14], Math.round(0.42 * 255), 3);
    expect(probe.still.px.outside).toEqual([0, 0, 0, 0]);
  });

  it('shows the faint ring backdrop where a ring has no sector', () => {
    // Ring 2 covers 80 % of the turn: white at 0.04 * 0.8 opacity.
    const [, , , alpha] = probe.still.px.backdropBeyondB!;
    expect(Math.abs(alpha! - 0.032 * 255)).toBeLessThanOrEqual(1);
  });

  it('grows the hovered sector outwards over the ring beyond it, lightened', () => {
    const hueA = probe.still.hues['/r/a']!;
    const hueX = probe.still.hues['/r/a/x']!;
    // Before: just beyond "a" lies its child "x" on ring 2.
    expectColour(probe.still.px.wellBeyondA, hslToRgb(hueX, 54, 59), 255);
    expect(probe.still.px.justBeyondA).not.toEqual(probe.hovered.px.justBeyondA);
    // Settled, the emphasis is within 0.005 of full: lightened by 9 points.
    expectColour(probe.hovered.px.justBeyondA, hslToRgb(hueA, 57, 53 + 9), 255);
  });
});
