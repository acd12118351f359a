// What the chart draws on, and the offscreen surfaces its layers keep
// rasterised: the drawing operations of a 2D canvas context the chart and
// its layers use, how a layer is made and placed over the chart, and the
// browser's way of making one. The chart and its layers (rest-layers.ts,
// ring-backdrop.ts) all depend on this and on nothing of each other's
// besides the chart using the layers.
//
// Used on the page's one thread only.

/** The drawing operations the chart uses, as a 2D canvas context offers them. */
export type ChartContext = Pick<
  CanvasRenderingContext2D,
  | 'setTransform'
  | 'clearRect'
  | 'save'
  | 'restore'
  | 'translate'
  | 'beginPath'
  | 'moveTo'
  | 'arc'
  | 'closePath'
  | 'fill'
  | 'stroke'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'globalAlpha'
  | 'globalCompositeOperation'
  | 'drawImage'
>;

/** The drawing operations the layers use, as a 2D canvas context offers them. */
export type LayerContext = Omit<ChartContext, 'translate'>;

/** One offscreen surface: what a context draws it from, and its own context. */
export interface LayerSurface {
  readonly image: CanvasImageSource;
  readonly ctx: LayerContext;
}

/** Makes an offscreen surface of the given size in device pixels, or null where none can be made. */
export type LayerFactory = (width: number, height: number) => LayerSurface | null;

/** Where an offscreen layer's picture stands on the chart's canvas. */
export interface LayerPlacement {
  /** Backing store size in device pixels, device pixels per layout pixel, and the chart's centre in layout pixels. */
  readonly width: number;
  readonly height: number;
  readonly ratio: number;
  readonly cx: number;
  readonly cy: number;
}

/** Gives `ctx` the transform the chart draws with, so that a layer's pixels match the chart's own. */
export function drawAsChart(ctx: Pick<LayerContext, 'setTransform'>, p: LayerPlacement): void {
  ctx.setTransform(p.ratio, 0, 0, p.ratio, p.ratio * p.cx, p.ratio * p.cy);
}

/** Whether a layer is there and has the size in device pixels of `p`. */
export function layerFits(l: LayerSurface | null, p: Pick<LayerPlacement, 'width' | 'height'>): l is LayerSurface {
  const size = l?.image as { width: number; height: number } | undefined;
  return size !== undefined && size.width === p.width && size.height === p.height;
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
