// Turning a view into rings and sectors: pure geometry, no drawing.

import type { DisplayText, WirePath } from '../model/display';
import type { ViewNode } from '../contract/protocol';
import { hueAt } from './colour';
import {
  DESCEND_FRACTION,
  FULL_TURN,
  MAX_RINGS,
  RING_MIN_FILL,
  RING_WEIGHTS,
  START_ANGLE,
} from './constants';

/** One laid-out sector. */
export interface ChartArc {
  /** Identity across views: the path, or for a merged entry "<parent key>/~rest<index>". */
  key: string;
  name: DisplayText;
  path: WirePath;
  size: number;
  dir: boolean;
  merged: number;
  /** Ring number, 1 being the innermost. */
  depth: number;
  parentKey: string | null;
  /** Angles in radians, growing clockwise on screen; -pi/2 points up. */
  a0: number;
  a1: number;
  /** Inner and outer radius in layout pixels. */
  r0: number;
  r1: number;
  /** Degrees, possibly outside 0..360. */
  hue: number;
  sat: number;
  light: number;
  /** A merged entry, drawn in a pale neutral. */
  gray: boolean;
}

export interface ChartLayout {
  arcs: ChartArc[];
  /** Radius of the centre disc, then the outer radius of each ring. */
  ringR: number[];
}

/**
 * Share of the view's size held at each depth: element 0 is depth 1, element 5
 * depth 6.
 */
export function depthFill(view: ViewNode): number[] {
  const total = view.size || 1;
  const sums: number[] = new Array<number>(MAX_RINGS).fill(0);
  const visit = (node: ViewNode, depth: number): void => {
    if (depth > MAX_RINGS) return;
    for (const c of node.children) {
      sums[depth - 1]! += c.size;
      if (c.children.length > 0) visit(c, depth + 1);
    }
  };
  visit(view, 1);
  return sums.map((s) => s / total);
}

/**
 * Number of rings: the deepest depth holding at least 12 % of the view. A thin
 * ring in between does not hide a fuller one below it.
 */
export function ringCount(fill: readonly number[]): number {
  let rings = 1;
  for (let d = 1; d <= MAX_RINGS; d++) {
    if ((fill[d - 1] ?? 0) >= RING_MIN_FILL) rings = d;
  }
  return rings;
}

/** Ring radii for a canvas of w by h layout pixels. */
export function ringRadii(w: number, h: number, fill: readonly number[], rings: number): number[] {
  const outer = Math.min(w, h) / 2 - 10;
  const inner = Math.max(62, 0.22 * outer);
  // A hidden (zero-sized) canvas still gets sane rings, so the first frame
  // after it appears has something to move from.
  const room = Math.max(40, outer - inner);
  const weights: number[] = [];
  for (let k = 1; k <= rings; k++) {
    // A nearly empty ring keeps 35 % of its weight, a full one all of it.
    weights.push(RING_WEIGHTS[k - 1]! * (0.35 + 0.65 * Math.min(1, fill[k - 1] ?? 0)));
  }
  const sum = weights.reduce((a, b) => a + b, 0);
  const ringR = [inner];
  let r = inner;
  for (const wk of weights) {
    r += (room * wk) / sum;
    ringR.push(r);
  }
  return ringR;
}

/**
 * Rings and sectors of a view on a canvas of w by h layout pixels, coloured
 * around `baseHue`. Sectors come parents first, siblings in the view's order.
 */
export function layoutView(view: ViewNode, w: number, h: number, baseHue: number): ChartLayout {
  const fill = depthFill(view);
  const rings = ringCount(fill);
  const ringR = ringRadii(w, h, fill, rings);
  const rootSize = view.size || 1;
  const arcs: ChartArc[] = [];

  const visit = (
    node: ViewNode,
    depth: number,
    s: number,
    e: number,
    parentKey: string | null,
    lo: number,
    hi: number,
  ): void => {
    if (depth > rings) return;
    let sum = 0;
    for (const c of node.children) sum += c.size;
    if (sum === 0) sum = 1;
    // Below a sector wider than half a turn hues follow the angle again;
    // below a narrower one the children split their parent's hue band.
    const wide = e - s > Math.PI;
    let a = s;
    let acc = 0;
    node.children.forEach((c, i) => {
      const frac = c.size / sum;
      const span = (e - s) * frac;
      const key = c.path !== '' ? c.path : `${parentKey ?? 'root'}/~rest${i}`;
      const bandLo = lo + (hi - lo) * acc;
      const bandHi = lo + (hi - lo) * (acc + frac);
      acc += frac;
      const hue = wide
        ? hueAt((((a + span / 2 - START_ANGLE) / FULL_TURN) % 1 + 1) % 1, baseHue)
        : (bandLo + bandHi) / 2;
      arcs.push({
        key,
        name: c.name,
        path: c.path,
        size: c.size,
        dir: c.dir,
        merged: c.merged,
        depth,
        parentKey,
        a0: a,
        a1: a + span,
        r0: ringR[depth - 1]!,
        r1: ringR[depth]!,
        hue,
        sat: 60 - 3 * depth,
        light: Math.min(82, 47 + 6 * depth),
        gray: c.path === '',
      });
      if (c.children.length > 0 && c.size / rootSize > DESCEND_FRACTION) {
        if (wide) visit(c, depth + 1, a, a + span, key, hue - 26, hue + 26);
        else visit(c, depth + 1, a, a + span, key, bandLo, bandHi);
      }
      a += span;
    });
  };

  visit(view, 1, START_ANGLE, START_ANGLE + FULL_TURN, null, 0, 360);
  return { arcs, ringR };
}
