// Sector colours. Every colour follows a base hue: the page tints itself and
// the chart with the hue of the scanned drive.

import { plainNumber } from '../model/format';
import { HUE_SPAN } from './constants';

export interface ArcPaint {
  hue: number;
  sat: number;
  light: number;
  gray: boolean;
}

/** The base hue before the page chooses one. */
export const INITIAL_BASE_HUE = 150;

/**
 * Hue for a position t in [0, 1) clockwise from 12 o'clock: 50 degrees below
 * the base hue at the top, the base hue itself at 6 o'clock.
 */
export function hueAt(t: number, baseHue: number): number {
  return (baseHue + (t - 0.5) * HUE_SPAN + 360) % 360;
}

/** Opacity of merged entries relative to the others. */
const GRAY_ALPHA = 0.3;

/**
 * The fill of a sector. Merged entries ("smaller objects") are a faint
 * neutral tinted by the base hue, so they recede whatever their position.
 */
export function arcColor(arc: ArcPaint, baseHue: number, lightOffset = 0, alpha = 1): string {
  if (arc.gray) {
    return `hsla(${plainNumber(baseHue)}, 14%, ${plainNumber(72 + lightOffset)}%, ${plainNumber(alpha * GRAY_ALPHA)})`;
  }
  return `hsla(${plainNumber(arc.hue)}, ${plainNumber(arc.sat)}%, ${plainNumber(arc.light + lightOffset)}%, ${plainNumber(alpha)})`;
}

/**
 * The colour of `arcColor` without its opacity, and the factor its opacity
 * carries: `arcColor(arc, hue, off, a)` is `arcSolid(arc, hue, off)` drawn at opacity
 * `a * arcAlphaScale(arc)`; the same base hue goes to both. Painting uses this split because a canvas parses a
 * colour text on every assignment, and opacity changes every frame while the
 * colour does not.
 */
export function arcSolid(arc: ArcPaint, baseHue: number, lightOffset = 0): string {
  if (arc.gray) return `hsl(${plainNumber(baseHue)}, 14%, ${plainNumber(72 + lightOffset)}%)`;
  return `hsl(${plainNumber(arc.hue)}, ${plainNumber(arc.sat)}%, ${plainNumber(arc.light + lightOffset)}%)`;
}

export function arcAlphaScale(arc: ArcPaint): number {
  return arc.gray ? GRAY_ALPHA : 1;
}
