// A canvas, a drawing context and a frame scheduler that record what the chart
// does, so its behaviour can be checked without a browser.

import type { ChartContext, LayerSurface } from '../../src/chart/surface';
import { SunburstChart, type ChartCanvas, type ChartPointerEvent } from '../../src/chart/sunburst';

export interface DrawOp {
  op: string;
  args: number[];
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  globalAlpha: number;
  globalCompositeOperation: string;
}

/** Records drawing calls together with the style in force at each. */
export class FakeContext {
  ops: DrawOp[] = [];
  fillStyle = '#000';
  strokeStyle = '#000';
  lineWidth = 1;
  globalAlpha = 1;
  globalCompositeOperation = 'source-over';
  transform: number[] = [1, 0, 0, 1, 0, 0];
  private saved: { transform: number[]; composite: string }[] = [];

  private rec(op: string, args: number[]): void {
    this.ops.push({
      op,
      args,
      fillStyle: this.fillStyle,
      strokeStyle: this.strokeStyle,
      lineWidth: this.lineWidth,
      globalAlpha: this.globalAlpha,
      globalCompositeOperation: this.globalCompositeOperation,
    });
  }
  setTransform(...args: number[]): void {
    this.transform = args;
    this.rec('setTransform', args);
  }
  clearRect(...args: number[]): void { this.rec('clearRect', args); }
  save(): void {
    this.saved.push({ transform: [...this.transform], composite: this.globalCompositeOperation });
    this.rec('save', []);
  }
  restore(): void {
    const state = this.saved.pop();
    if (state) {
      this.transform = state.transform;
      this.globalCompositeOperation = state.composite;
    }
    this.rec('restore', []);
  }
  translate(...args: number[]): void { this.rec('translate', args); }
  beginPath(): void { this.rec('beginPath', []); }
  moveTo(...args: number[]): void { this.rec('moveTo', args); }
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw = false): void {
    this.rec('arc', [x, y, r, a0, a1, ccw ? 1 : 0]);
  }
  closePath(): void { this.rec('closePath', []); }
  rect(...args: number[]): void { this.rec('rect', args); }
  clip(): void { this.rec('clip', []); }
  fill(): void { this.rec('fill', []); }
  stroke(): void { this.rec('stroke', []); }
  /** Records the copy's source rectangle; which layer it came from is `layerOf` the image. */
  drawImage(image: unknown, ...args: number[]): void {
    this.rec('drawImage', args);
    this.images.push(image);
  }
  /** The images drawn, in order. */
  images: unknown[] = [];

  /**
   * Sectors outlined since the last reset: the subpaths (each sector's begins
   * with a move) of every stroked path.
   */
  outlinedSectors(): number {
    let inPath = 0;
    let outlined = 0;
    for (const o of this.ops) {
      if (o.op === 'beginPath') inPath = 0;
      else if (o.op === 'moveTo') inPath++;
      else if (o.op === 'stroke') outlined += inPath;
    }
    return outlined;
  }

  /** Fill styles of the fills since the last reset, in order. */
  fills(): string[] {
    return this.ops.filter((o) => o.op === 'fill').map((o) => o.fillStyle);
  }
  reset(): void {
    this.ops = [];
    this.images = [];
  }
}

type Listener = (ev: ChartPointerEvent) => void;

export class FakeCanvas {
  private w = 300;
  private h = 150;
  /** How often the backing store was resized (each resize blanks it). */
  storeResizes = 0;
  box = { left: 0, top: 0, width: 0, height: 0 };
  style = { cursor: '' };
  ctx = new FakeContext();
  listeners = new Map<string, Listener>();

  get width(): number { return this.w; }
  set width(v: number) { this.w = v; this.storeResizes++; }
  get height(): number { return this.h; }
  set height(v: number) { this.h = v; this.storeResizes++; }

  getContext(): ChartContext {
    return this.ctx as unknown as ChartContext;
  }
  getBoundingClientRect() {
    return { ...this.box };
  }
  addEventListener(type: string, listener: Listener): void {
    this.listeners.set(type, listener);
  }
  /** Dispatches a pointer event at a point given relative to the canvas. */
  fire(type: 'mousemove' | 'mouseleave' | 'click', x = 0, y = 0): void {
    this.listeners.get(type)?.({ clientX: x + this.box.left, clientY: y + this.box.top });
  }
}

/** A hand-driven clock and frame scheduler. */
export class FakeFrames {
  time = 1000;
  ratio = 1;
  private nextId = 1;
  pending = new Map<number, () => void>();

  now = (): number => this.time;
  requestFrame = (cb: () => void): number => {
    const id = this.nextId++;
    this.pending.set(id, cb);
    return id;
  };
  cancelFrame = (id: number): void => {
    this.pending.delete(id);
  };
  pixelRatio = (): number => this.ratio;
  /** The clock and scheduler as a chart environment, without offscreen layers. */
  env() {
    return { now: this.now, requestFrame: this.requestFrame, cancelFrame: this.cancelFrame, pixelRatio: this.pixelRatio, createLayer: () => null };
  }

  /** Runs the frames pending now (not those they request); returns how many ran. */
  runPending(): number {
    const cbs = [...this.pending.values()];
    this.pending.clear();
    for (const cb of cbs) cb();
    return cbs.length;
  }
  /** Advances the clock by ms and runs one frame. */
  frameAt(ms: number): number {
    this.time += ms;
    return this.runPending();
  }
  /** Runs frames every 16 ms until none is pending; returns the number of frames. */
  runToIdle(limit = 1000): number {
    let frames = 0;
    while (this.pending.size > 0 && frames < limit) {
      this.time += 16;
      this.runPending();
      frames++;
    }
    return frames;
  }
}

/** Offscreen layers the chart asks for, each a recording context. */
export class FakeLayers {
  made: { image: { width: number; height: number }; ctx: FakeContext }[] = [];
  create = (width: number, height: number) => {
    const layer = { image: { width, height }, ctx: new FakeContext() };
    this.made.push(layer);
    return layer as unknown as LayerSurface;
  };
}

/** A chart on a recording canvas; with `layers` it may keep its picture at rest offscreen. */
export function makeChart(width = 800, height = 600, ratio = 1, layers?: FakeLayers) {
  const frames = new FakeFrames();
  frames.ratio = ratio;
  const canvas = new FakeCanvas();
  canvas.box = { left: 20, top: 40, width, height };
  const env = layers ? { ...frames.env(), createLayer: layers.create } : frames;
  const chart = new SunburstChart(canvas as unknown as ChartCanvas, env);
  return { chart, canvas, frames, ctx: canvas.ctx };
}
