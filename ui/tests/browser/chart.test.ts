import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { HarnessApi, ViewNode } from './harness';
import { hslToRgb, startBrowser, type BrowserFixture } from './setup';
import { file, folder } from '../fixtures/views';
import { SECTOR_OUTLINE_ALPHA, SECTOR_OUTLINE_WIDTH } from '../../src/chart/constants';
import { sectorOutline, type OutlineStroke } from '../../src/chart/outline';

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

/** States of the chart along a hover sweep, each as the canvas's pixels. */
interface SweepDiff {
  state: string;
  /** Largest difference of any channel of any pixel from the reference. */
  maxDiff: number;
  /** Pixels with a channel more than 6 away from the reference. */
  off: number;
  /** Pixels that are not blank, to show the comparison saw a picture. */
  painted: number;
}

/**
 * Runs one hover sweep over a settled view twice, once with the picture at
 * rest copied from its layers and once painted sector by sector, and compares
 * the pixels of every state.
 */
async function sweepAgainstReference(page: Page): Promise<SweepDiff[]> {
  return page.evaluate(() => {
    const Q = (window as unknown as { Q: HarnessApi }).Q;
    const view = Q.realisticView();
    const sweep = (layers: boolean): [string, Uint8ClampedArray][] => {
      const { canvas, chart, frames } = Q.mount(500, 420, { layers });
      const shots: [string, Uint8ClampedArray][] = [];
      const shot = (state: string) => shots.push([state, Q.pixels(canvas)]);
      chart.setBaseHue(76);
      chart.setData(view);
      frames.settle();
      shot('at rest');
      const { arcs, ringR } = Q.layoutView(view, 500, 420, 76);
      const top = arcs.filter((a) => a.depth === 1);
      const outer = arcs.filter((a) => a.depth === ringR.length - 1 && (a.a1 - a.a0) * a.r1 > 6);
      const merged = arcs.find((a) => a.gray && (a.a1 - a.a0) * a.r1 > 6)!;
      chart.setHover(top[0]!);
      frames.settle();
      shot('top sector hovered');
      chart.setHover(top[1]!);
      frames.frame();
      frames.frame();
      frames.frame();
      shot('moving to its neighbour');
      frames.settle();
      shot('neighbour hovered, the first back at rest');
      chart.setHover(outer[3]!);
      frames.frame();
      shot('moving to an outer sector');
      frames.settle();
      chart.setHover(merged);
      frames.settle();
      shot('merged entry hovered');
      chart.setHover(null);
      frames.frame();
      frames.frame();
      shot('leaving');
      frames.settle();
      shot('left');
      chart.setBaseHue(200);
      chart.resize(); // same size: only repaints, merged entries in the new hue
      frames.settle();
      shot('new base hue');
      return shots;
    };
    const cached = sweep(true);
    const reference = sweep(false);
    // Compared as seen over the page's dark backdrop: the colour of a nearly
    // transparent pixel is noise that never shows.
    const seen = (px: Uint8ClampedArray, p: number, c: number) => (px[p + c]! * px[p + 3]! + [16, 18, 22][c]! * (255 - px[p + 3]!)) / 255;
    return cached.map(([state, px], i) => {
      const ref = reference[i]![1];
      let maxDiff = 0;
      let off = 0;
      let painted = 0;
      for (let p = 0; p < px.length; p += 4) {
        let d = Math.abs(px[p + 3]! - ref[p + 3]!);
        for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(seen(px, p, c) - seen(ref, p, c)));
        maxDiff = Math.max(maxDiff, d);
        if (d > 6) off++;
        if (ref[p + 3]! > 0) painted++;
      }
      return { state, maxDiff: Math.round(maxDiff * 10) / 10, off, painted };
    });
  });
}

describe.each([1, 2])('the picture at rest kept in layers, at device pixel ratio %i', (ratio) => {
  let diffs: SweepDiff[];
  beforeAll(async () => {
    const page = await harness(ratio);
    diffs = await sweepAgainstReference(page);
    await page.context().close();
  });

  it('looks as the sector-by-sector painting does in every state of a hover sweep', () => {
    expect(diffs.map((d) => d.state)).toHaveLength(9);
    for (const d of diffs) {
      expect(d.painted, d.state).toBeGreaterThan(100_000 * ratio * ratio);
      // A sector whose emphasis is still easing out by a few thousandths is
      // drawn that much larger than its copy at rest; curves flattened a hair
      // differently move a few edge pixels, nothing a sector's colour or
      // place would show.
      expect(d.off / d.painted, d.state).toBeLessThan(0.0005);
      expect(d.maxDiff, d.state).toBeLessThanOrEqual(48);
    }
    // Wholly at rest the two are the same but for rounding.
    for (const d of diffs.filter((x) => x.state === 'at rest' || x.state === 'new base hue')) expect(d.maxDiff, d.state).toBeLessThanOrEqual(ratio === 1 ? 4 : 10);
  });
});

/** How far the chart's outlines stray from true strokes of the nominal width and opacity. */
interface OutlineDiff {
  /** Largest channel difference of one layout pixel (its device pixels averaged). */
  perLayoutPixel: number;
  /** Largest channel difference of any single device pixel. */
  perDevicePixel: number;
  /** Layout pixels with a channel more than 6 away. */
  off: number;
  /** Device pixels that are not blank, to show the comparison saw a picture. */
  painted: number;
}

/**
 * Paints a settled view twice, sector by sector: as the chart draws it, and
 * with every sector outline forced to a true stroke of the nominal width and
 * opacity, each stroked by itself; compares the two as seen over the page's
 * dark backdrop.
 */
async function outlineAgainstTrueStroke(page: Page, drawn: OutlineStroke): Promise<OutlineDiff> {
  const nominal = { width: SECTOR_OUTLINE_WIDTH, style: `hsla(0,0%,100%,${SECTOR_OUTLINE_ALPHA})` };
  return page.evaluate(
    ([drawn, nominal]) => {
      const Q = (window as unknown as { Q: HarnessApi }).Q;
      // The reference strokes each outline by itself, as a true stroke.
      const nominalStyle = (key: string, value: unknown) => {
        if (key === 'lineWidth' && value === drawn.width) return nominal.width;
        if (key === 'strokeStyle' && value === drawn.style) return nominal.style;
        return value;
      };
      const paint = (trueStroke: boolean): [Uint8ClampedArray, number] => {
        const wrap = trueStroke ? (real: CanvasRenderingContext2D) => Q.drawingProxy(real, { oneByOne: true, restyle: nominalStyle }).ctx : undefined;
        const { canvas, chart, frames } = Q.mount(500, 420, { layers: false, wrap });
        chart.setBaseHue(76);
        chart.setData(Q.realisticView());
        frames.settle();
        return [Q.pixels(canvas), canvas.width / 500];
      };
      const [px, ratio] = paint(false);
      const [ref] = paint(true);
      const width = 500 * ratio;
      const seen = (data: Uint8ClampedArray, p: number, c: number) => (data[p + c]! * data[p + 3]! + [16, 18, 22][c]! * (255 - data[p + 3]!)) / 255;
      let perLayoutPixel = 0;
      let perDevicePixel = 0;
      let painted = 0;
      let off = 0;
      for (let y = 0; y < 420; y++) {
        for (let x = 0; x < 500; x++) {
          const sum = [0, 0, 0];
          for (let dy = 0; dy < ratio; dy++) {
            for (let dx = 0; dx < ratio; dx++) {
              const p = ((y * ratio + dy) * width + x * ratio + dx) * 4;
              if (ref[p + 3]! > 0) painted++;
              for (let c = 0; c < 3; c++) {
                const d = seen(px, p, c) - seen(ref, p, c);
                sum[c]! += d;
                perDevicePixel = Math.max(perDevicePixel, Math.abs(d));
              }
            }
          }
          for (const s of sum) perLayoutPixel = Math.max(perLayoutPixel, Math.abs(s) / (ratio * ratio));
          if (sum.some((s) => Math.abs(s) / (ratio * ratio) > 6)) off++;
        }
      }
      return { off, perLayoutPixel: Math.round(perLayoutPixel * 10) / 10, perDevicePixel: Math.round(perDevicePixel * 10) / 10, painted };
    },
    [drawn, nominal] as const,
  );
}

describe.each([1, 2])('sector outlines at device pixel ratio %i', (ratio) => {
  let diff: OutlineDiff;
  beforeAll(async () => {
    const page = await harness(ratio);
    diff = await outlineAgainstTrueStroke(page, sectorOutline(ratio));
    await page.context().close();
  });

  it('look as true strokes of the nominal width and opacity, seen per layout pixel', () => {
    expect(diff.painted).toBeGreaterThan(100_000 * ratio * ratio);
    if (ratio === 1) {
      // Under a device pixel wide the outline is the nominal one, pixel for pixel.
      expect(diff).toMatchObject({ perDevicePixel: 0, off: 0 });
      return;
    }
    // Drawn one device pixel wide with the same light per length: along most
    // of an outline a layout pixel comes out within a few levels; a sliver
    // whose two sides nearly touch is a little brighter, since the thin lines
    // there add up where the true stroke would paint its overlap once. A lost
    // or doubled outline would be off by 15 levels all along the sectors.
    expect(diff.perLayoutPixel).toBeLessThanOrEqual(16);
    expect(diff.off / (500 * 420)).toBeLessThan(0.005);
  });

  it('come out pixel for pixel as when each is stroked by itself, while moving, at rest and in the layers', async () => {
    const page = await harness(ratio);
    const compared = await page.evaluate(() => {
      const Q = (window as unknown as { Q: HarnessApi }).Q;
      /** The heaviest view, `steps` frames after it replaced another. */
      const paint = (oneByOne: boolean, steps: number, layers: boolean) => {
        const strokes: (() => number)[] = [];
        const wrap = (real: CanvasRenderingContext2D) => {
          const proxy = Q.drawingProxy(real, { oneByOne });
          strokes.push(proxy.strokes);
          return proxy.ctx;
        };
        const { canvas, chart, frames } = Q.mount(500, 420, { layers, wrap });
        chart.setBaseHue(76);
        chart.setData(Q.realisticView());
        frames.settle();
        chart.setData(Q.largestView());
        for (let i = 0; i < steps && frames.pending > 0; i++) frames.frame(16);
        return { px: Q.pixels(canvas), strokes: strokes.reduce((n, count) => n + count(), 0) };
      };
      const cases: [number, boolean][] = [
        [12, false], // moving, every sector painted on the canvas
        [500, false], // at rest, painted sector by sector
        [500, true], // at rest, copied from the layers
      ];
      return cases.map(([steps, layers]) => {
        const batched = paint(false, steps, layers);
        const single = paint(true, steps, layers);
        let differing = 0;
        let painted = 0;
        for (let i = 0; i < batched.px.length; i++) {
          if (batched.px[i] !== single.px[i]) differing++;
          if (i % 4 === 3 && single.px[i]! > 0) painted++;
        }
        const label = `after ${steps} frames${layers ? ', from the layers' : ''}`;
        return { label, differing, painted, batchedStrokes: batched.strokes, singleStrokes: single.strokes };
      });
    });
    await page.context().close();
    for (const c of compared) {
      expect(c.painted, c.label).toBeGreaterThan(100_000 * ratio * ratio);
      expect(c.batchedStrokes, c.label).toBeLessThan(c.singleStrokes / 4);
      expect(c.differing, c.label).toBe(0);
    }
  });
});
