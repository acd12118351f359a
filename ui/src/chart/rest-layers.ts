// The sectors at rest, kept rasterised in two offscreen layers (fills, and
// the outlines above them) so that a frame in which nothing moves but the
// hover emphasis only copies them and draws the few emphasised sectors.
// Repainting every sector costs far more than copying their pixels once they
// are rasterised; the outlines have a layer of their own because the dimming
// of a hover fades the fills but not the outlines.
//
// Owned by the chart, used on the page's one thread only.

import type { ArcGeometry } from './geometry';
import type { ChartContext } from './sunburst';
import { arcPath, isDrawn } from './geometry';
import { SECTOR_OUTLINE, SECTOR_OUTLINE_WIDTH } from './constants';

/** The drawing operations the layers use, as a 2D canvas context offers them. */
export type LayerContext = Omit<ChartContext, 'translate' | 'drawImage'>;

/** One offscreen surface: what a context draws it from, and its own context. */
export interface LayerSurface {
  readonly image: CanvasImageSource;
  readonly ctx: LayerContext;
}

/** Makes an offscreen surface of the given size in device pixels, or null where none can be made. */
export type LayerFactory = (width: number, height: number) => LayerSurface | null;

/** What the layers show: the sectors in painting order with their colours, placed as on the chart. */
export interface RestScene {
  readonly keys: readonly string[];
  /** Fill colour (without opacity) and the opacity each sector is filled at. */
  readonly fills: readonly string[];
  readonly alphas: readonly number[];
  readonly geometry: ReadonlyMap<string, ArcGeometry>;
  /** Backing store size in device pixels, device pixels per layout pixel, and the chart's centre in layout pixels. */
  readonly width: number;
  readonly height: number;
  readonly ratio: number;
  readonly cx: number;
  readonly cy: number;
}

export class RestLayers {
  private readonly factory: LayerFactory;
  private fills: LayerSurface | null = null;
  private outlines: LayerSurface | null = null;
  /** The scene the layers hold, null when they hold nothing valid. */
  private scene: RestScene | null = null;
  /** Keys of the sectors left out of the layers (drawn by the chart itself). */
  private omitted = new Set<string>();
  /** Whether the factory could not make a surface; the chart then paints everything itself. */
  private unavailable = false;

  constructor(factory: LayerFactory) {
    this.factory = factory;
  }

  /** Forgets what the layers hold; the next `show` repaints them whole. */
  invalidate(): void {
    this.scene = null;
  }

  /**
   * Makes the layers hold `scene` without the sectors in `omit`, repainting
   * them when the scene (a new object) or the set of sectors left out changed.
   * A hover change thus repaints them twice: when the newly hovered sector
   * leaves them and when the one hovered before returns. Repainting only the
   * places of those sectors under a clip was tried and dropped: the clipped
   * edges do not come out as the unclipped ones. Returns false where no layer
   * can be made.
   */
  show(scene: RestScene, omit: ReadonlySet<string>): boolean {
    if (this.unavailable) return false;
    if (this.scene !== scene) {
      if (!this.allocate(scene.width, scene.height)) return false;
    } else if (omit.size === this.omitted.size && [...omit].every((k) => this.omitted.has(k))) {
      return true;
    }
    this.scene = scene;
    this.omitted = new Set(omit);
    this.repaint();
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
    const fits = (l: LayerSurface | null) => l !== null && layerSize(l).width === width && layerSize(l).height === height;
    if (fits(this.fills) && fits(this.outlines)) return true;
    this.fills = this.factory(width, height);
    this.outlines = this.factory(width, height);
    if (!this.fills || !this.outlines) {
      this.fills = null;
      this.outlines = null;
      this.unavailable = true;
      return false;
    }
    return true;
  }

  /** Clears both layers and paints every sector not left out, in painting order. */
  private repaint(): void {
    const s = this.scene!;
    for (const [layer, outline] of [
      [this.fills!, false],
      [this.outlines!, true],
    ] as const) {
      const ctx = layer.ctx;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, s.width, s.height);
      // The same transform the chart draws with, so the pixels match its own.
      ctx.setTransform(s.ratio, 0, 0, s.ratio, s.ratio * s.cx, s.ratio * s.cy);
      if (outline) {
        ctx.strokeStyle = SECTOR_OUTLINE;
        ctx.lineWidth = SECTOR_OUTLINE_WIDTH;
      }
      s.keys.forEach((key, i) => {
        if (this.omitted.has(key)) return;
        const g = s.geometry.get(key);
        if (!isDrawn(g)) return;
        arcPath(ctx, g);
        if (outline) {
          ctx.stroke();
        } else {
          ctx.fillStyle = s.fills[i]!;
          ctx.globalAlpha = s.alphas[i]!;
          ctx.fill();
        }
      });
      ctx.restore();
    }
  }
}

function layerSize(l: LayerSurface): { width: number; height: number } {
  return l.image as unknown as { width: number; height: number };
}

/** Offscreen canvases where the platform has them. */
export function browserLayerFactory(): LayerFactory {
  return (width, height) => {
    if (typeof document !== 'undefined') {
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      const ctx = c.getContext('2d');
      return ctx ? { image: c, ctx } : null;
    }
    if (typeof OffscreenCanvas !== 'undefined') {
      const c = new OffscreenCanvas(width, height);
      const ctx = c.getContext('2d');
      return ctx ? { image: c, ctx } : null;
    }
    return null;
  };
}
