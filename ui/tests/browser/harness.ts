// Page-side half of the browser tests, the benchmark and the screenshot:
// exposes the chart and the texts to scripts run through Playwright, with a
// clock and frame queue the caller advances by hand.

import { applyTextsTo } from '../../src/texts/apply-texts';
import { layoutView } from '../../src/chart/layout';
import { browserLayerFactory, type LayerFactory } from '../../src/chart/surface';
import { SunburstChart } from '../../src/chart/sunburst';
import { EN, RU } from '../../src/texts/texts';
import type { ViewNode } from '../../src/contract/protocol';
import { paintBackdrop } from '../../src/screens/shell-backdrop';
import { largestView, realisticView } from '../fixtures/views';

class ManualFrames {
  time = 10_000;
  private queue = new Map<number, () => void>();
  private next = 1;
  now = () => this.time;
  requestFrame = (cb: () => void) => {
    this.queue.set(this.next, cb);
    return this.next++;
  };
  cancelFrame = (id: number) => {
    this.queue.delete(id);
  };
  get pending() {
    return this.queue.size;
  }
  /** Advances the clock by ms and runs the pending frame. */
  frame(ms = 16): void {
    this.time += ms;
    const cbs = [...this.queue.values()];
    this.queue.clear();
    for (const cb of cbs) cb();
  }
  settle(limit = 500): number {
    let n = 0;
    while (this.queue.size > 0 && n < limit) {
      this.frame();
      n++;
    }
    return n;
  }
}

/**
 * Makes a chart on a new canvas of the given CSS size, driven by hand. Without
 * `layers` the chart gets no offscreen surface and paints every sector in
 * every frame, the reference its cached picture is compared with. With
 * `wrap`, the chart draws through the context it returns instead of the
 * canvas's own, on its offscreen layers too (to change how it draws and
 * compare the pixels).
 */
function mount(
  width: number,
  height: number,
  { layers = true, wrap }: { layers?: boolean; wrap?: (real: CanvasRenderingContext2D) => CanvasRenderingContext2D } = {},
) {
  const canvas = document.createElement('canvas');
  canvas.style.cssText = `display:block;width:${width}px;height:${height}px;background:#101216`;
  document.body.replaceChildren(canvas);
  if (wrap) {
    const ctx = wrap(canvas.getContext('2d')!);
    Object.defineProperty(canvas, 'getContext', { value: () => ctx });
  }
  const frames = new ManualFrames();
  const browserLayer = browserLayerFactory();
  // The page's own layers, drawn through `wrap` when given.
  const createLayer: LayerFactory | null = !layers
    ? () => null
    : wrap
      ? (w, h) => {
          const layer = browserLayer(w, h);
          return layer && { image: layer.image, ctx: wrap(layer.ctx as CanvasRenderingContext2D) };
        }
      : null;
  const chart = new SunburstChart(canvas, {
    now: frames.now,
    requestFrame: frames.requestFrame,
    cancelFrame: frames.cancelFrame,
    ...(createLayer ? { createLayer } : {}),
  });
  return { canvas, chart, frames };
}

/**
 * A context that passes everything on to `real` but, with `oneByOne`, strokes
 * each subpath of a path by itself (subpaths begun by a move, as the chart's
 * sectors are), and gives every style set through `restyle`; counts the
 * strokes that reach `real`.
 */
function drawingProxy(
  real: CanvasRenderingContext2D,
  { oneByOne = false, restyle = (_key: string, value: unknown) => value } = {},
): { ctx: CanvasRenderingContext2D; strokes: () => number } {
  let strokes = 0;
  let subpaths = 0;
  const stroke = () => {
    strokes++;
    real.stroke();
  };
  const ctx = new Proxy(real, {
    get: (t, k) => {
      if (k === 'stroke') return stroke;
      if (oneByOne && k === 'beginPath') {
        return () => {
          subpaths = 0;
          t.beginPath();
        };
      }
      if (oneByOne && k === 'moveTo') {
        return (x: number, y: number) => {
          // The subpaths before this one are stroked now, and dropped.
          if (subpaths++ > 0) {
            stroke();
            t.beginPath();
          }
          t.moveTo(x, y);
        };
      }
      const v = Reflect.get(t, k, t) as unknown;
      return typeof v === 'function' ? (v as (...a: unknown[]) => unknown).bind(t) : v;
    },
    set: (t, k, v) => Reflect.set(t, k, restyle(String(k), v), t),
  });
  return { ctx, strokes: () => strokes };
}

/** Every RGBA value of a canvas, row by row. */
function pixels(canvas: HTMLCanvasElement): Uint8ClampedArray {
  return canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
}

/** RGBA of one device pixel of a canvas. */
function pixel(canvas: HTMLCanvasElement, x: number, y: number): number[] {
  const ctx = canvas.getContext('2d')!;
  return [...ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data];
}

const api = { mount, drawingProxy, pixel, pixels, layoutView, applyTextsTo, EN, RU, SunburstChart, realisticView, largestView, paintBackdrop };
export type HarnessApi = typeof api;
export type { ViewNode };

(window as unknown as { Q: HarnessApi }).Q = api;
document.documentElement.dataset.ready = '1';
