// How the chart moves from one view to the next, as plain data: the sectors
// of the previous picture and where they were drawn, plus the new layout and
// the time, give where every sector is drawn now. Nothing here paints or
// reads the pointer, so each moment of a transition can be computed alone.

import { MAX_RING_DELAY_MS, RING_DELAY_STEP_MS, TRANSITION_MS } from './constants';
import { clamp01, easeOutQuart, enclosingKey, finalGeometry, lerp, type ArcGeometry } from './geometry';
import type { ChartArc } from './layout';

/** One move from a previous picture to a new layout. */
export interface Transition {
  /** The new layout's sectors, in layout order. */
  readonly arcs: readonly ChartArc[];
  /** Where each sector starts from, and each ghost. */
  readonly from: ReadonlyMap<string, ArcGeometry>;
  /** Sectors of the previous picture that have no place in the new layout; they collapse into the disc. */
  readonly ghosts: readonly ChartArc[];
  /** Start, in milliseconds of the chart's clock. */
  readonly t0: number;
}

/** A picture: its sectors and where each is drawn. */
export interface Picture {
  readonly arcs: readonly ChartArc[];
  readonly geometry: ReadonlyMap<string, ArcGeometry>;
}

/** Ring k starts moving this long after the transition starts. */
const ringDelay = (depth: number): number => Math.min(RING_DELAY_STEP_MS * depth, MAX_RING_DELAY_MS);

/**
 * Where a newly appearing sector grows from: the outer edge of its nearest
 * ancestor that was on screen, or else the centre disc; it fades in.
 */
export function enterGeometry(arc: ChartArc, prev: ReadonlyMap<string, ArcGeometry>, centerRadius: number): ArcGeometry {
  let key = arc.parentKey;
  while (key !== null) {
    const g = prev.get(key);
    if (g) return { a0: arc.a0, a1: arc.a1, r0: g.r1, r1: g.r1, alpha: 0 };
    key = enclosingKey(key);
  }
  return { a0: arc.a0, a1: arc.a1, r0: centerRadius, r1: centerRadius, alpha: 0 };
}

/**
 * The move from `prev` to `arcs`: surviving sectors start where they were
 * drawn, new ones grow out of their parent (or the disc of the new layout,
 * `centerRadius`), and vanished ones become ghosts starting where they were.
 */
export function startTransition(prev: Picture, arcs: readonly ChartArc[], centerRadius: number, now: number): Transition {
  const from = new Map<string, ArcGeometry>();
  const keys = new Set<string>();
  for (const arc of arcs) {
    keys.add(arc.key);
    const was = prev.geometry.get(arc.key);
    from.set(arc.key, was ? { ...was } : enterGeometry(arc, prev.geometry, centerRadius));
  }
  const prevArcs = new Map(prev.arcs.map((a) => [a.key, a]));
  const ghosts: ChartArc[] = [];
  for (const [key, g] of prev.geometry) {
    if (keys.has(key)) continue;
    const old = prevArcs.get(key);
    if (!old) continue;
    ghosts.push(old);
    from.set(key, { ...g });
  }
  return { arcs, from, ghosts, t0: now };
}

/** A layout shown at once: every sector already in place, nothing left to move. */
export function settledTransition(arcs: readonly ChartArc[], now: number): Transition {
  // The start lies past the slowest ring's delay as well, so the first frame is the last.
  return { arcs, from: new Map(arcs.map((a) => [a.key, finalGeometry(a)])), ghosts: [], t0: now - TRANSITION_MS - MAX_RING_DELAY_MS };
}

/** Overall progress of the transition at `now`, 0 to 1, without ring delays or easing. */
export function transitionProgress(t: Transition, now: number): number {
  return clamp01((now - t.t0) / TRANSITION_MS);
}

/**
 * Where every sector of the transition is drawn at `now`, and whether any is
 * still moving. The records of `into` are updated in place when given (a
 * frame then allocates nothing per sector); otherwise a new map is made.
 */
export function geometryAt(
  t: Transition,
  now: number,
  into?: Map<string, ArcGeometry>,
): { geometry: Map<string, ArcGeometry>; moving: boolean } {
  const elapsed = now - t.t0;
  let moving = elapsed < TRANSITION_MS;
  const geometry = into ?? new Map<string, ArcGeometry>();
  for (const arc of t.arcs) {
    const start = t.from.get(arc.key);
    const p = easeOutQuart(clamp01((elapsed - ringDelay(arc.depth)) / TRANSITION_MS));
    if (p < 1) moving = true;
    let g = geometry.get(arc.key);
    if (!g) {
      g = finalGeometry(arc);
      geometry.set(arc.key, g);
    }
    if (!start || p === 1) {
      g.a0 = arc.a0;
      g.a1 = arc.a1;
      g.r0 = arc.r0;
      g.r1 = arc.r1;
      g.alpha = 1;
    } else {
      g.a0 = lerp(start.a0, arc.a0, p);
      g.a1 = lerp(start.a1, arc.a1, p);
      g.r0 = lerp(start.r0, arc.r0, p);
      g.r1 = lerp(start.r1, arc.r1, p);
      g.alpha = lerp(start.alpha, 1, p);
    }
  }
  return { geometry, moving };
}

/**
 * Where a ghost is drawn at overall progress `n`: it shrinks into the centre
 * disc while it fades, and is not drawn once thinner than `minThickness`.
 */
export function ghostGeometryAt(from: ArcGeometry, centerRadius: number, n: number, minThickness: number): ArcGeometry | null {
  if (n >= 1) return null;
  const e = easeOutQuart(n);
  const r0 = lerp(from.r0, centerRadius, e);
  const r1 = lerp(from.r1, centerRadius, e);
  if (r1 - r0 < minThickness) return null;
  return { a0: from.a0, a1: from.a1, r0, r1, alpha: 1 - e };
}
