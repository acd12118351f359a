// The faint outline every sector at rest carries, as drawn at a given pixel
// density.
//
// A 2D canvas strokes a line no wider than one device pixel as a hairline
// whose opacity is scaled by its width: cheap, since no outline of the stroke
// is built. A wider line goes through the full stroker, which for arcs costs
// several times the sector's own fill; at pixel ratio 2 the outlines were most
// of a frame. Where the outline would be wider than a device pixel it is drawn
// one device pixel wide instead, with its opacity raised so that it carries
// the same light per unit of length. At that density a line under one layout
// pixel wide shows no width of its own, only its brightness, which stays.

import { SECTOR_OUTLINE_ALPHA, SECTOR_OUTLINE_WIDTH } from './constants';
import { addArcPath, type ArcGeometry, type PathSink } from './geometry';

export interface OutlineStroke {
  /** Line width in layout pixels. */
  readonly width: number;
  /** Stroke colour, white at the outline's opacity. */
  readonly style: string;
}

/**
 * Just under one device pixel: at exactly one the rounding of the transform
 * may leave the line a hair wider, and the canvas would stroke it in full.
 */
const HAIRLINE_DEVICE_PX = 0.99;

/** The sector outline for `ratio` device pixels per layout pixel (anything not positive counts as 1). */
export function sectorOutline(ratio: number): OutlineStroke {
  const r = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const width = Math.min(SECTOR_OUTLINE_WIDTH, HAIRLINE_DEVICE_PX / r);
  const alpha = Math.min(1, (SECTOR_OUTLINE_ALPHA * SECTOR_OUTLINE_WIDTH) / width);
  return { width, style: `hsla(0,0%,100%,${Number(alpha.toFixed(4))})` };
}

/**
 * Sectors outlined by one stroke. Every stroke call costs the canvas a fixed
 * amount besides its pixels, which for 1,840 faint outlines was a tenth of a
 * frame; one path of all of them is rasterised several times slower than the
 * outlines one by one (as is any path of very many subpaths), while a few
 * subpaths per path are not. The outline is a hairline (never wider than a
 * device pixel, see above), and Skia, the canvas of Chromium, WebView2 and
 * WebKitGTK, draws hairlines segment by segment, so a batch comes out pixel
 * for pixel as its outlines stroked one at a time (a browser test compares
 * the two).
 */
export const OUTLINES_PER_STROKE = 8;

/** Strokes the outlines of `sectors`, a few to a path, in the style already set. */
export function strokeOutlines(ctx: PathSink & { stroke(): void }, sectors: Iterable<ArcGeometry>): void {
  let inPath = 0;
  for (const g of sectors) {
    if (inPath === 0) ctx.beginPath();
    addArcPath(ctx, g);
    if (++inPath === OUTLINES_PER_STROKE) {
      ctx.stroke();
      inPath = 0;
    }
  }
  if (inPath > 0) ctx.stroke();
}
