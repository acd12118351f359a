// The hover emphasis of the chart as plain data: how far each sector is
// emphasised and how far the others are dimmed, eased one frame at a time
// towards the hovered sector.

import { DIM_EASE, HOVER_EASE, SETTLE_EPSILON } from './constants';
import { lerp } from './geometry';
import type { ChartArc } from './layout';

export interface Emphasis {
  /** How far the sectors other than the hovered one are dimmed, 0 to 1. */
  dim: number;
  /** How far each sector is emphasised, 0 to 1; a sector never hovered has no entry. */
  readonly byKey: Map<string, number>;
}

export function noEmphasis(): Emphasis {
  return { dim: 0, byKey: new Map() };
}

/**
 * Eases every value one frame towards `hoverKey` (no sector: undefined);
 * returns whether any value is still on its way.
 */
export function easeEmphasis(e: Emphasis, arcs: readonly ChartArc[], hoverKey: string | undefined): boolean {
  let moving = false;
  const dimTarget = hoverKey === undefined ? 0 : 1;
  e.dim = lerp(e.dim, dimTarget, DIM_EASE);
  if (Math.abs(e.dim - dimTarget) > SETTLE_EPSILON) moving = true;
  for (const arc of arcs) {
    const target = arc.key === hoverKey ? 1 : 0;
    const prev = e.byKey.get(arc.key);
    if (prev === undefined && target === 0) continue; // never hovered: stays 0
    const t = lerp(prev ?? 0, target, HOVER_EASE);
    e.byKey.set(arc.key, t);
    if (Math.abs(t - target) > SETTLE_EPSILON) moving = true;
  }
  return moving;
}
