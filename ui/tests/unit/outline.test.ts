import { describe, expect, it } from 'vitest';
import { OUTLINES_PER_STROKE, sectorOutline, strokeOutlines } from '../../src/chart/outline';
import { FakeContext } from './fakes';

/** The opacity in an outline's colour text. */
const alphaOf = (style: string) => Number(/,([\d.]+)\)$/.exec(style)![1]);

describe('sectorOutline', () => {
  it.each([
    // ratio, width in layout pixels, opacity
    [1, 0.7, 0.14],
    [1.25, 0.7, 0.14], // 0.875 device pixels: still under one
    [1.5, 0.66, 0.1485],
    [2, 0.495, 0.198],
    [3, 0.33, 0.297],
    [0, 0.7, 0.14], // not a usable ratio: counts as 1
    [Number.NaN, 0.7, 0.14],
  ])('at pixel ratio %f is %f wide at opacity %f', (ratio, width, alpha) => {
    const o = sectorOutline(ratio);
    expect(o.width).toBeCloseTo(width, 4);
    expect(alphaOf(o.style)).toBeCloseTo(alpha, 4);
    expect(o.style).toMatch(/^hsla\(0,0%,100%,[\d.]+\)$/);
  });

  it('never draws wider than a device pixel and keeps the light per length', () => {
    for (const ratio of [1, 1.1, 1.43, 1.75, 2, 2.5, 4]) {
      const o = sectorOutline(ratio);
      expect(o.width * ratio).toBeLessThanOrEqual(1);
      expect(o.width * alphaOf(o.style)).toBeCloseTo(0.7 * 0.14, 4);
    }
  });
});

describe('strokeOutlines', () => {
  const sector = (i: number) => ({ a0: i * 0.1, a1: i * 0.1 + 0.08, r0: 100, r1: 130, alpha: 1 });

  it.each([0, 1, OUTLINES_PER_STROKE - 1, OUTLINES_PER_STROKE, OUTLINES_PER_STROKE + 1, 3 * OUTLINES_PER_STROKE + 2])(
    'outlines each of %i sectors once, a few to a stroke, nothing stroked twice',
    (n) => {
      const ctx = new FakeContext();
      strokeOutlines(ctx, Array.from({ length: n }, (_, i) => sector(i)));
      expect(ctx.outlinedSectors()).toBe(n);
      const strokes = ctx.ops.filter((o) => o.op === 'stroke').length;
      expect(strokes).toBe(Math.ceil(n / OUTLINES_PER_STROKE));
      // Each sector's subpath starts where its outer arc does, so no line joins it to the one before.
      const moves = ctx.ops.filter((o) => o.op === 'moveTo');
      const outerArcs = ctx.ops.filter((o) => o.op === 'arc' && o.args[5] === 0);
      moves.forEach((m, i) => {
        const [, , r, start] = outerArcs[i]!.args;
        expect(m.args[0]).toBeCloseTo(r! * Math.cos(start!), 9);
        expect(m.args[1]).toBeCloseTo(r! * Math.sin(start!), 9);
      });
    },
  );
});
