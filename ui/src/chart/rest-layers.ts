// The sectors at rest, kept rasterised in two offscreen layers (fills, and
// the outlines above them) so that a frame in which nothing moves but the
// hover emphasis only copies them and draws the few emphasised sectors.
// Repainting every sector costs far more than copying their pixels once they
// are rasterised; the outlines have a layer of their own because the dimming
// of a hover fades the fills but not the outlines. When sectors leave or
// rejoin the layers (the hover moved), only the boxes of whole device pixels
// round them are repainted: the sectors that reach into a box are painted
// whole on a scratch surface and the box is copied from there. Painting them
// under a clip instead does not give the same edge pixels.
//
// Owned by the chart, used on the page's one thread only.

import type { ArcGeometry } from './geometry';
import { arcPath, isDrawn } from './geometry';
import { sectorOutline, strokeOutlines } from './outline';
import { drawAsChart, layerFits, type ChartContext, type LayerContext, type LayerFactory, type LayerPlacement, type LayerSurface } from './surface';

/** What the layers show: the sectors in painting order with their colours, placed as on the chart. */
export interface RestScene extends LayerPlacement {
  readonly keys: readonly string[];
  /** Fill colour (without opacity) and the opacity each sector is filled at. */
  readonly fills: readonly string[];
  readonly alphas: readonly number[];
  readonly geometry: ReadonlyMap<string, ArcGeometry>;
}

/** A box of whole device pixels: left, top, right and bottom edges. */
type PixelBox = readonly [number, number, number, number];

/**
 * Layout pixels added round a sector's own extent: half its outline and the
 * pixel its smoothed edge may touch, with room to spare.
 */
const BOX_MARGIN = 2;
/** Past this share of the layer, one whole repaint costs less than repainting boxes. */
const WHOLE_REPAINT_SHARE = 0.5;

export class RestLayers {
  private readonly factory: LayerFactory;
  private fills: LayerSurface | null = null;
  private outlines: LayerSurface | null = null;
  /** Where a box is repainted before it is copied into a layer; made when first needed. */
  private scratch: LayerSurface | null = null;
  /** The part of the scratch surface painted on since it was last cleared. */
  private scratchUsed: PixelBox | null = null;
  /** The scene the layers hold, null when they hold nothing valid. */
  private scene: RestScene | null = null;
  /** Keys of the sectors left out of the layers (drawn by the chart itself). */
  private omitted = new Set<string>();
  /** Whether the factory could not make a surface; the chart then paints everything itself. */
  private unavailable = false;
  /** Each sector's box in the scene held, worked out when first needed. */
  private boxes = new Map<string, PixelBox | null>();

  constructor(factory: LayerFactory) {
    this.factory = factory;
  }

  /** Forgets what the layers hold; the next `show` repaints them whole. */
  invalidate(): void {
    this.scene = null;
  }

  /**
   * Makes the layers hold `scene` without the sectors in `omit`: a new scene
   * (a new object) is painted whole; a change of the sectors left out
   * repaints only the boxes round those that left or rejoined, or the whole
   * layers when the boxes would cover most of them. Returns false where no
   * layer can be made.
   */
  show(scene: RestScene, omit: ReadonlySet<string>): boolean {
    // A canvas of no area cannot be drawn from.
    if (this.unavailable || scene.width === 0 || scene.height === 0) return false;
    if (this.scene !== scene) {
      if (!this.allocate(scene.width, scene.height)) return false;
      this.scene = scene;
      this.boxes = new Map();
      this.omitted = new Set(omit);
      this.repaint();
      return true;
    }
    const changed: string[] = [];
    for (const k of omit) if (!this.omitted.has(k)) changed.push(k);
    for (const k of this.omitted) if (!omit.has(k)) changed.push(k);
    if (changed.length === 0) return true;
    this.omitted = new Set(omit);
    const dirty = changed.map((k) => this.boxOf(k)).filter((b): b is PixelBox => b !== null);
    const area = dirty.reduce((sum, [x0, y0, x1, y1]) => sum + (x1 - x0) * (y1 - y0), 0);
    if (area > WHOLE_REPAINT_SHARE * scene.width * scene.height || !this.scratchReady()) this.repaint();
    else for (const box of dirty) this.repaintBox(box);
    return true;
  }

  /**
   * Copies the layers onto `ctx`: the fills at opacity `fillAlpha`, the
   * outlines whole. Each is copied whole: in Chromium's software canvas a copy
   * of a part (drawImage with a source rectangle) costs several times a whole
   * one, even when the part is half the size.
   */
  drawOnto(ctx: Omit<ChartContext, 'translate'>, fillAlpha: number): void {
    if (!this.scene || !this.fills || !this.outlines) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = fillAlpha;
    ctx.drawImage(this.fills.image, 0, 0);
    ctx.globalAlpha = 1;
    ctx.drawImage(this.outlines.image, 0, 0);
    ctx.restore();
  }

  private allocate(width: number, height: number): boolean {
    if (layerFits(this.fills, { width, height }) && layerFits(this.outlines, { width, height })) return true;
    this.fills = this.factory(width, height);
    this.outlines = this.factory(width, height);
    this.scratch = null;
    this.scratchUsed = null;
    if (!this.fills || !this.outlines) {
      this.fills = null;
      this.outlines = null;
      this.unavailable = true;
      return false;
    }
    return true;
  }

  /** Each layer with whether it holds the outlines, in the order they are painted. */
  private layerPairs(): readonly (readonly [LayerSurface, boolean])[] {
    return [
      [this.fills!, false],
      [this.outlines!, true],
    ];
  }

  /** Clears both layers and paints every sector not left out, in painting order. */
  private repaint(): void {
    const s = this.scene!;
    for (const [layer, outline] of this.layerPairs()) {
      layer.ctx.save();
      layer.ctx.setTransform(1, 0, 0, 1, 0, 0);
      layer.ctx.clearRect(0, 0, s.width, s.height);
      this.paintSectors(layer.ctx, outline, null);
      layer.ctx.restore();
    }
  }

  /**
   * Repaints both layers within `box`: the sectors not left out that reach
   * into it are painted whole on the scratch surface, and the box is copied
   * from there, one device pixel onto the same one.
   */
  private repaintBox(box: PixelBox): void {
    const scratch = this.scratch!;
    const [x0, y0, x1, y1] = box;
    const w = x1 - x0;
    const h = y1 - y0;
    for (const [layer, outline] of this.layerPairs()) {
      scratch.ctx.save();
      scratch.ctx.setTransform(1, 0, 0, 1, 0, 0);
      if (this.scratchUsed) {
        const [u0, v0, u1, v1] = this.scratchUsed;
        scratch.ctx.clearRect(u0, v0, u1 - u0, v1 - v0);
      }
      this.scratchUsed = this.paintSectors(scratch.ctx, outline, box);
      scratch.ctx.restore();
      layer.ctx.save();
      layer.ctx.setTransform(1, 0, 0, 1, 0, 0);
      layer.ctx.clearRect(x0, y0, w, h);
      layer.ctx.drawImage(scratch.image, x0, y0, w, h, x0, y0, w, h);
      layer.ctx.restore();
    }
  }

  /** Whether the scratch surface exists or can be made now. */
  private scratchReady(): boolean {
    if (!this.scratch) this.scratch = this.factory(this.scene!.width, this.scene!.height);
    return this.scratch !== null;
  }

  /**
   * Paints, in painting order, the sectors not left out (only those reaching
   * into `within`, when given) as fills or as outlines; returns the box
   * they cover, or null for none.
   */
  private paintSectors(ctx: LayerContext, outline: boolean, within: PixelBox | null): PixelBox | null {
    const s = this.scene!;
    let covered: PixelBox | null = null;
    drawAsChart(ctx, s);
    const outlined: ArcGeometry[] = [];
    s.keys.forEach((key, i) => {
      if (this.omitted.has(key)) return;
      const g = s.geometry.get(key);
      if (!isDrawn(g)) return;
      if (within) {
        const box = this.boxOf(key);
        if (!overlaps(box, within)) return;
        covered = union(covered, box!);
      }
      if (outline) {
        outlined.push(g);
      } else {
        arcPath(ctx, g);
        ctx.fillStyle = s.fills[i]!;
        ctx.globalAlpha = s.alphas[i]!;
        ctx.fill();
      }
    });
    if (outline) {
      const stroke = sectorOutline(s.ratio);
      ctx.strokeStyle = stroke.style;
      ctx.lineWidth = stroke.width;
      strokeOutlines(ctx, outlined);
    }
    return covered;
  }

  /** The box of whole device pixels a sector of the scene may touch, clamped to the layer; null when it draws nothing. */
  private boxOf(key: string): PixelBox | null {
    let box = this.boxes.get(key);
    if (box === undefined) {
      const s = this.scene!;
      const g = s.geometry.get(key);
      box = isDrawn(g) ? pixelBox(g, s) : null;
      this.boxes.set(key, box);
    }
    return box;
  }
}

/** The device pixels an annular sector's drawing may touch, margin included. */
function pixelBox(g: ArcGeometry, s: RestScene): PixelBox | null {
  const quarter = Math.PI / 2;
  // The extremes lie at the four corners and wherever the outer arc crosses an axis.
  const angles = [g.a0, g.a1];
  for (let k = Math.ceil(g.a0 / quarter); k * quarter <= g.a1; k++) angles.push(k * quarter);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const a of angles) {
    for (const r of [g.r0, g.r1]) {
      const x = r * Math.cos(a);
      const y = r * Math.sin(a);
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const x0 = Math.max(0, Math.floor(s.ratio * (s.cx + minX - BOX_MARGIN)));
  const y0 = Math.max(0, Math.floor(s.ratio * (s.cy + minY - BOX_MARGIN)));
  const x1 = Math.min(s.width, Math.ceil(s.ratio * (s.cx + maxX + BOX_MARGIN)));
  const y1 = Math.min(s.height, Math.ceil(s.ratio * (s.cy + maxY + BOX_MARGIN)));
  return x0 < x1 && y0 < y1 ? [x0, y0, x1, y1] : null;
}

function union(a: PixelBox | null, b: PixelBox): PixelBox {
  return a === null ? b : [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
}

function overlaps(a: PixelBox | null, b: PixelBox): boolean {
  return a !== null && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}
