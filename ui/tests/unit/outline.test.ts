import { describe, expect, it } from 'vitest';
import { sectorOutline } from '../../src/chart/outline';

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
