// Sector geometry at one moment, easing, outlines and hit-testing.

import type { ChartArc } from './layout';
import { FULL_TURN, MIN_DRAWN_ALPHA, MIN_DRAWN_ARC_PX, START_ANGLE } from './constants';

/** Where a sector is drawn at one moment. */
export interface ArcGeometry {
  a0: number;
  a1: number;
  r0: number;
  r1: number;
  alpha: number;
}

export const easeOutQuart = (t: number): number => 1 - (1 - t) ** 4;
export const lerp = (a: number, b: number, t: number): number => a + (b - a) * t;
export const clamp01 = (t: number): number => (t < 0 ? 0 : t > 1 ? 1 : t);

/** The final geometry of a laid-out sector, fully opaque. */
export function finalGeometry(arc: ChartArc): ArcGeometry {
  return { a0: arc.a0, a1: arc.a1, r0: arc.r0, r1: arc.r1, alpha: 1 };
}

/** Whether a sector at this geometry is painted: visible enough and long enough on its outer arc. */
export function isDrawn(g: ArcGeometry | undefined): g is ArcGeometry {
  return g !== undefined && g.alpha > MIN_DRAWN_ALPHA && (g.a1 - g.a0) * g.r1 >= MIN_DRAWN_ARC_PX;
}

/** The part of a 2D context that outlines need. */
export interface PathSink {
  beginPath(): void;
  moveTo(x: number, y: number): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number, counterclockwise?: boolean): void;
  closePath(): void;
}

/**
 * Outline of a sector around the origin, inset so that neighbours stay apart:
 * half a pixel at each radius and 0.7 pixels of the outer arc at each side,
 * the latter never more than 22 % of a thin sector's angle. Added to the
 * current path as a subpath of its own, so that several sectors can share
 * one path.
 */
export function addArcPath(ctx: PathSink, g: ArcGeometry): void {
  const ri = g.r0 + 0.5;
  const ro = Math.max(ri + 0.6, g.r1 - 0.5);
  const gap = Math.min(0.22 * (g.a1 - g.a0), 0.7 / Math.max(ro, 1));
  const start = g.a0 + gap;
  const end = Math.max(start, g.a1 - gap);
  ctx.moveTo(ro * Math.cos(start), ro * Math.sin(start));
  ctx.arc(0, 0, ro, start, end, false);
  ctx.arc(0, 0, ri, end, start, true);
  ctx.closePath();
}

/** The outline of one sector (see `addArcPath`) made the context's whole path. */
export function arcPath(ctx: PathSink, g: ArcGeometry): void {
  ctx.beginPath();
  addArcPath(ctx, g);
}

/** An angle brought into [START_ANGLE, START_ANGLE + FULL_TURN]. */
function normalizeAngle(angle: number): number {
  let a = angle;
  while (a < START_ANGLE) a += FULL_TURN;
  while (a > START_ANGLE + FULL_TURN) a -= FULL_TURN;
  return a;
}

/**
 * The sector under a point given relative to the chart's centre, judged by the
 * geometry drawn at the moment (without hover growth). Sectors too thin or too
 * faint to be drawn still count, so every item stays reachable; on a shared
 * border the one earlier in layout order wins.
 */
export function pickAt(
  arcs: readonly ChartArc[],
  cur: ReadonlyMap<string, ArcGeometry>,
  centerRadius: number,
  dx: number,
  dy: number,
): ChartArc | null {
  const d = Math.hypot(dx, dy);
  if (d < centerRadius) return null;
  const angle = normalizeAngle(Math.atan2(dy, dx));
  for (const arc of arcs) {
    const g = cur.get(arc.key);
    if (g && g.r0 <= d && d <= g.r1 && g.a0 <= angle && angle <= g.a1) return arc;
  }
  return null;
}

/**
 * The key of the nearest enclosing folder: the key cut at its last separator.
 * Keys are paths as the core writes them, so both "\" (Windows) and "/"
 * (Linux) separate. Returns null where cutting would leave a root ("", "/",
 * or a bare drive such as "C:"): roots are never sectors.
 */
export function enclosingKey(key: string): string | null {
  const cut = Math.max(key.lastIndexOf('\\'), key.lastIndexOf('/'));
  if (cut <= 0) return null;
  const rest = key.slice(0, cut);
  if (/^[A-Za-z]:$/.test(rest)) return null;
  return rest;
}
