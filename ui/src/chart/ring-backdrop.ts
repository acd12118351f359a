// The faint backdrop behind each ring, and the offscreen layer that keeps it
// rasterised. The backdrop only changes with the layout and the size, yet
// every frame used to clear the canvas and then blend six translucent rings
// over most of its pixels: two passes. Copying the layer over the whole
// canvas (composite "copy") clears the last frame and lays the backdrop in one.
//
// Owned by the chart, used on the page's one thread only.

import { FULL_TURN } from './constants';
import { drawAsChart, layerFits, type LayerContext, type LayerFactory, type LayerPlacement, type LayerSurface } from './surface';

/** Below this the ring backdrop would be invisible noise. */
const MIN_BACKDROP_COVERAGE = 0.05;

/** The rings as laid out, and where they stand on the canvas. */
export interface RingScene extends LayerPlacement {
  /** Radius of the centre disc, then the outer radius of each ring, layout pixels. */
  readonly ringR: readonly number[];
  /** Share of a full turn covered by each ring's sectors, index 0 = ring 1. */
  readonly coverage: readonly number[];
}

/**
 * Fills the backdrop of each ring that has enough sectors to read as a ring:
 * white, fainter the less of the turn its sectors cover. `ctx` has its origin
 * at the chart's centre.
 */
export function paintRingBackdrop(ctx: Pick<LayerContext, 'beginPath' | 'arc' | 'closePath' | 'fill' | 'fillStyle'>, rings: RingScene): void {
  const { ringR } = rings;
  for (let k = 1; k < ringR.length; k++) {
    const coverage = Math.min(1, rings.coverage[k - 1] ?? 0);
    if (coverage < MIN_BACKDROP_COVERAGE) continue;
    ctx.beginPath();
    ctx.arc(0, 0, ringR[k]! - 0.5, 0, FULL_TURN, false);
    ctx.arc(0, 0, ringR[k - 1]! + 0.5, FULL_TURN, 0, true);
    ctx.closePath();
    ctx.fillStyle = `rgba(255,255,255,${(0.04 * coverage).toFixed(3)})`;
    ctx.fill();
  }
}

export class RingBackdropLayer {
  private readonly factory: LayerFactory;
  private layer: LayerSurface | null = null;
  /** The scene the layer holds, null when it holds nothing valid. */
  private scene: RingScene | null = null;
  private unavailable = false;

  constructor(factory: LayerFactory) {
    this.factory = factory;
  }

  /**
   * Replaces everything on `ctx` (the chart's canvas) by the backdrop of
   * `rings` (a new object whenever any of it changes); false where no layer
   * can be made, and `ctx` is then left as it was.
   */
  copyOnto(ctx: LayerContext, rings: RingScene): boolean {
    // A canvas of no area cannot be drawn from.
    if (rings.width === 0 || rings.height === 0) return false;
    if (this.scene !== rings && !this.paint(rings)) return false;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(this.layer!.image, 0, 0);
    ctx.restore();
    return true;
  }

  private paint(rings: RingScene): boolean {
    if (this.unavailable) return false;
    if (!layerFits(this.layer, rings)) {
      this.layer = this.factory(rings.width, rings.height);
      if (!this.layer) {
        this.unavailable = true;
        return false;
      }
    }
    const ctx = this.layer!.ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, rings.width, rings.height);
    drawAsChart(ctx, rings);
    paintRingBackdrop(ctx, rings);
    ctx.restore();
    this.scene = rings;
    return true;
  }
}
