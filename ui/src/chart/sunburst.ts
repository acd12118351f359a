// The sunburst chart component: owns the canvas, paints one frame per display
// refresh while anything moves, and turns pointer input into hover and click
// callbacks. Where sectors are at each moment comes from the transition and
// emphasis models (transition.ts, emphasis.ts); this file only paints and
// listens.

import type { ViewNode } from '../contract/protocol';
import { arcAlphaScale, arcSolid, INITIAL_BASE_HUE } from './colour';
import {
  EMPHASIS_DRAWN_ABOVE,
  FULL_TURN,
  INITIAL_CENTER_RADIUS,
  SETTLE_EPSILON,
} from './constants';
import { easeEmphasis, noEmphasis } from './emphasis';
import { arcPath as outlineArc, isDrawn, pickAt, type ArcGeometry } from './geometry';
import { layoutView, type ChartArc } from './layout';
import { sectorOutline, strokeOutlines, type OutlineStroke } from './outline';
import { RestLayers, type RestScene } from './rest-layers';
import { paintRingBackdrop, RingBackdropLayer, type RingScene } from './ring-backdrop';
import { browserLayerFactory, type ChartContext, type LayerFactory, type LayerPlacement } from './surface';
import {
  geometryAt,
  ghostGeometryAt,
  settledTransition,
  startTransition,
  transitionProgress,
  type Transition,
} from './transition';

/** Pointer events the chart reads; positions are in window coordinates. */
export interface ChartPointerEvent {
  clientX: number;
  clientY: number;
}

/** The canvas element as the chart uses it. */
export interface ChartCanvas {
  width: number;
  height: number;
  readonly style: { cursor: string };
  getContext(kind: '2d'): ChartContext | null;
  getBoundingClientRect(): { left: number; top: number; width: number; height: number };
  addEventListener(type: 'mousemove' | 'mouseleave' | 'click', listener: (ev: ChartPointerEvent) => void): void;
}

/** Clock and frame scheduling, injectable so that tests can drive time. */
export interface ChartEnvironment {
  /** Milliseconds of a monotonic clock. */
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** Device pixels per layout pixel; anything not positive counts as 1. */
  pixelRatio: () => number;
  /**
   * Offscreen surfaces for the picture at rest; where it gives none the chart
   * paints every sector in every frame.
   */
  createLayer: LayerFactory;
}

function browserEnvironment(): ChartEnvironment {
  return {
    now: () => performance.now(),
    requestFrame: (cb) => requestAnimationFrame(() => cb()),
    cancelFrame: (h) => cancelAnimationFrame(h),
    pixelRatio: () => (typeof devicePixelRatio === 'number' ? devicePixelRatio : 1),
    createLayer: browserLayerFactory(),
  };
}

const CENTER_FILL = 'rgba(8, 10, 14, 0.42)';
const CENTER_STROKE = 'rgba(255,255,255,0.18)';
const MIN_GHOST_THICKNESS_PX = 0.6;

/** The colours (`arcSolid`) of a transition's ghosts, and the base hue they were made for. */
interface GhostSolids {
  readonly ghosts: readonly ChartArc[];
  readonly hue: number;
  readonly css: readonly string[];
}
const NO_GHOST_SOLIDS: GhostSolids = { ghosts: [], hue: Number.NaN, css: [] };

export class SunburstChart {
  onHover: (arc: ChartArc | null) => void = () => {};
  onClick: (arc: ChartArc) => void = () => {};
  onCenter: () => void = () => {};

  private readonly canvas: ChartCanvas;
  private readonly ctx: ChartContext;
  private readonly env: ChartEnvironment;
  /** Layout size of the canvas. */
  private w = 0;
  private h = 0;
  /** The view shown, null when cleared. */
  private root: ViewNode | null = null;
  /** Hue the sectors are coloured around; merged entries take it at painting time. */
  private baseHue = INITIAL_BASE_HUE;
  /** Radius of the centre disc, then the outer radius of each ring. */
  private ringR: number[] = [INITIAL_CENTER_RADIUS];
  /** The move under way (or last made) to the current layout. */
  private transition: Transition = settledTransition([], 0);
  /** Where each sector was drawn in the last frame. */
  private cur = new Map<string, ArcGeometry>();
  /** The layout `cur` was built for. */
  private curArcs: readonly ChartArc[] | null = null;
  private readonly emphasis = noEmphasis();
  private hover: ChartArc | null = null;
  private raf: number | null = null;
  /** Sectors in painting order (inner rings first), rebuilt with each layout. */
  private paintOrder: ChartArc[] = [];
  /** Fill colour of each sector at rest, keyed like `paintOrder` by position. */
  private solids: string[] = [];
  /** Fill colour of merged entries, and the base hue it was made for. */
  private graySolid = { hue: Number.NaN, css: '' };
  /** The colours (`arcSolid`) of the transition's ghosts, for the ghosts and base hue they were made for. */
  private ghostSolids: GhostSolids = NO_GHOST_SOLIDS;
  /** Whether the context's stroke is the plain sector outline (during one paint). */
  private outlineSet = false;
  /** The context's fill colour text and opacity as last set (during one paint). */
  private fillSet = '';
  private alphaSet = 1;
  /** Share of a full turn covered by each ring's sectors, index 0 = ring 1. */
  private coverage: number[] = [];
  /** The pixel ratio the backing store was last sized for. */
  private ratio = 0;
  /** The sector outline as drawn at that pixel ratio. */
  private outline: OutlineStroke = sectorOutline(1);
  /** The sectors at rest, rasterised once, while nothing but the hover emphasis moves. */
  private readonly restLayers: RestLayers;
  /** What the layers are to hold; a new object whenever any of it changes. */
  private restScene: RestScene | null = null;
  /** The ring backdrop, rasterised once per layout and size. */
  private readonly backdrop: RingBackdropLayer;
  /** What the backdrop layer is to hold; a new object whenever any of it changes. */
  private rings: RingScene | null = null;

  constructor(canvas: ChartCanvas, env: Partial<ChartEnvironment> = {}) {
    this.canvas = canvas;
    this.env = { ...browserEnvironment(), ...env };
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('the chart needs a 2D canvas context');
    this.ctx = ctx;
    this.restLayers = new RestLayers(this.env.createLayer);
    this.backdrop = new RingBackdropLayer(this.env.createLayer);
    canvas.addEventListener('mousemove', (ev) => {
      const p = this.localPoint(ev);
      this.setHover(this.pick(p.x, p.y));
    });
    canvas.addEventListener('mouseleave', () => this.setHover(null));
    canvas.addEventListener('click', (ev) => {
      const p = this.localPoint(ev);
      if (Math.hypot(p.x - this.w / 2, p.y - this.h / 2) < this.centerRadius) {
        this.onCenter();
        return;
      }
      const arc = this.pick(p.x, p.y);
      if (arc) this.onClick(arc);
    });
    this.resize();
  }

  get centerRadius(): number {
    return this.ringR[0]!;
  }

  private get arcs(): readonly ChartArc[] {
    return this.transition.arcs;
  }

  private localPoint(ev: ChartPointerEvent): { x: number; y: number } {
    const box = this.canvas.getBoundingClientRect();
    return { x: ev.clientX - box.left, y: ev.clientY - box.top };
  }

  /**
   * Sets the hue the next layout colours its sectors around; merged entries
   * take it from the next painted frame on.
   */
  setBaseHue(hue: number): void {
    this.baseHue = hue;
  }

  /**
   * Re-measures the canvas and sizes its backing store for the display's pixel
   * density. When nothing changed the backing store is left alone (resizing it
   * would blank it) and a running transition carries on undisturbed.
   */
  resize(): void {
    const r = this.env.pixelRatio();
    const ratio = r > 0 && Number.isFinite(r) ? r : 1;
    const box = this.canvas.getBoundingClientRect();
    const bw = Math.round(box.width * ratio);
    const bh = Math.round(box.height * ratio);
    const unchanged =
      box.width === this.w &&
      box.height === this.h &&
      ratio === this.ratio &&
      this.canvas.width === bw &&
      this.canvas.height === bh;
    this.w = box.width;
    this.h = box.height;
    if (unchanged) {
      this.kick();
      return;
    }
    this.ratio = ratio;
    this.outline = sectorOutline(ratio);
    this.canvas.width = bw;
    this.canvas.height = bh;
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.restScene = null;
    this.rings = null;
    if (this.root) this.relayout();
    else this.kick();
  }

  /** The arcs of a view for the current size; also sets the ring radii and the painting order. */
  private layout(view: ViewNode): ChartArc[] {
    const { arcs, ringR } = layoutView(view, this.w, this.h, this.baseHue);
    this.ringR = ringR;
    this.paintOrder = arcs.map((a, i) => ({ a, i })).sort((x, y) => x.a.depth - y.a.depth || x.i - y.i).map((x) => x.a);
    this.solids = this.paintOrder.map((a) => (a.gray ? '' : arcSolid(a, this.baseHue)));
    this.coverage = new Array<number>(ringR.length - 1).fill(0);
    for (const a of arcs) this.coverage[a.depth - 1]! += (a.a1 - a.a0) / FULL_TURN;
    this.restScene = null;
    this.rings = null;
    return arcs;
  }

  /** Shows a new view, moving every sector from where it was to where it belongs. */
  setData(view: ViewNode): void {
    this.root = view;
    const prev = { arcs: this.arcs, geometry: this.cur };
    const arcs = this.layout(view);
    this.transition = startTransition(prev, arcs, this.centerRadius, this.env.now());
    this.kick();
  }

  /** New layout for the current size, shown at once without a transition. */
  relayout(): void {
    if (!this.root) return;
    this.transition = settledTransition(this.layout(this.root), this.env.now());
    this.kick();
  }

  /** Makes sure exactly one frame is pending. */
  private kick(): void {
    if (this.raf !== null) this.env.cancelFrame(this.raf);
    this.raf = this.env.requestFrame(() => {
      this.raf = null;
      this.step();
    });
  }

  /** One frame: advances every eased value, paints, and asks for another frame while anything moves. */
  private step(): void {
    const now = this.env.now();
    // While the layout stays the same the geometry records are updated in
    // place. A new layout gets a new map, so the one setData kept as the
    // previous picture never changes.
    const reuse = this.curArcs === this.arcs;
    const { geometry, moving } = geometryAt(this.transition, now, reuse ? this.cur : undefined);
    this.cur = geometry;
    this.curArcs = this.arcs;
    const easing = easeEmphasis(this.emphasis, this.arcs, this.hover?.key);
    const n = transitionProgress(this.transition, now);
    this.paint(n, !moving);
    if (moving || easing) this.kick();
    else if (this.transition.ghosts.length > 0) {
      this.transition = { ...this.transition, ghosts: [] };
      this.ghostSolids = NO_GHOST_SOLIDS;
    }
  }

  /**
   * Draws one frame; n is the overall progress of the transition, 0 to 1, and
   * `atRest` tells that every sector stands at its place in the layout.
   */
  private paint(n: number, atRest: boolean): void {
    const ctx = this.ctx;
    // A faint backdrop behind each ring that has enough sectors to read as a
    // ring, laid over the whole canvas in place of the last frame.
    this.rings ??= { ringR: this.ringR, coverage: this.coverage, ...this.placement() };
    const backdropCopied = this.backdrop.copyOnto(ctx, this.rings);
    if (!backdropCopied) {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
      ctx.restore();
    }
    ctx.save();
    ctx.translate(this.w / 2, this.h / 2);
    if (!backdropCopied) paintRingBackdrop(ctx, this.rings);
    const c = this.centerRadius;

    // Vanished sectors shrink into the centre disc while they fade. A
    // drill-down can leave a thousand and more: their colour texts are made
    // once and their fading goes through globalAlpha, as for the sectors.
    const ghosts = this.transition.ghosts;
    if (this.ghostSolids.ghosts !== ghosts || this.ghostSolids.hue !== this.baseHue) {
      this.ghostSolids = { ghosts, hue: this.baseHue, css: ghosts.map((ghost) => arcSolid(ghost, this.baseHue)) };
    }
    ghosts.forEach((ghost, k) => {
      const from = this.transition.from.get(ghost.key);
      const g = from ? ghostGeometryAt(from, c, n, MIN_GHOST_THICKNESS_PX) : null;
      if (!g) return;
      outlineArc(ctx, g);
      ctx.fillStyle = this.ghostSolids.css[k]!;
      ctx.globalAlpha = g.alpha * 0.55 * arcAlphaScale(ghost);
      ctx.fill();
    });

    // Emphasised sectors are drawn after all others: a hovered sector grows
    // outwards over the ring beyond it, which would otherwise cover the growth.
    const base = this.baseHue;
    if (this.graySolid.hue !== base) this.graySolid = { hue: base, css: arcSolid({ hue: 0, sat: 0, light: 0, gray: true }, base) };
    this.outlineSet = false;
    this.fillSet = '';
    ctx.globalAlpha = this.alphaSet = 1;
    const emphasised: number[] = [];
    // Sectors still touched by the emphasis, however slightly, are drawn here
    // rather than taken from the layers, which hold sectors wholly at rest.
    const touched: number[] = [];
    this.paintOrder.forEach((arc, i) => {
      const hv = this.emphasis.byKey.get(arc.key) ?? 0;
      if (hv > EMPHASIS_DRAWN_ABOVE) emphasised.push(i);
      else if (hv > SETTLE_EPSILON) touched.push(i);
    });
    if (atRest && this.paintFromLayers([...touched, ...emphasised])) {
      for (const i of touched) this.paintSector(i);
    } else {
      // Every fill first, then every outline: as the layers hold the picture
      // at rest, and cheaper for the canvas than switching between the two
      // for each sector.
      const apart = new Set(emphasised);
      const rest = this.paintOrder.map((_, i) => i).filter((i) => !apart.has(i));
      for (const i of rest) this.fillSector(i);
      // None of these is emphasised enough for an outline of its own.
      this.usePlainOutline();
      strokeOutlines(ctx, this.drawnGeometries(rest));
    }
    for (const i of emphasised) this.paintSector(i);
    this.setAlpha(1);

    ctx.beginPath();
    ctx.arc(0, 0, c, 0, FULL_TURN, false);
    ctx.fillStyle = CENTER_FILL;
    ctx.fill();
    ctx.strokeStyle = CENTER_STROKE;
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.restore();
  }

  /**
   * Copies the sectors at rest, all but those of `apart` (positions in the
   * painting order), from the layers; false where there are no layers.
   */
  private paintFromLayers(apart: readonly number[]): boolean {
    if (this.paintOrder.length === 0) return false;
    const grayCss = this.graySolid.css;
    let scene = this.restScene;
    if (!scene || scene.fills.some((f, i) => this.paintOrder[i]!.gray && f !== grayCss)) {
      scene = {
        keys: this.paintOrder.map((a) => a.key),
        fills: this.paintOrder.map((a, i) => (a.gray ? grayCss : this.solids[i]!)),
        alphas: this.paintOrder.map((a) => arcAlphaScale(a)),
        geometry: this.cur,
        ...this.placement(),
      };
      this.restScene = scene;
    }
    const omit = new Set(apart.map((i) => this.paintOrder[i]!.key));
    if (!this.restLayers.show(scene, omit)) return false;
    // Sectors at rest that are not emphasised are drawn at full opacity, faded by the dimming alone.
    this.restLayers.drawOnto(this.ctx, 1 - this.emphasis.dim * 0.45);
    return true;
  }

  /** Where the chart's picture stands on its backing store, for the offscreen layers. */
  private placement(): LayerPlacement {
    return { width: this.canvas.width, height: this.canvas.height, ratio: this.ratio, cx: this.w / 2, cy: this.h / 2 };
  }

  /** Paints the sector at position i of the painting order, filled and outlined. */
  private paintSector(i: number): void {
    // Right after its fill the sector's path is still the context's own.
    if (this.fillSector(i)) this.outlineSector(i);
  }

  /** Where the sector at position i of the painting order is drawn, grown by its emphasis; null where it is not drawn. */
  private drawnGeometry(i: number): ArcGeometry | null {
    const arc = this.paintOrder[i]!;
    const g = this.cur.get(arc.key);
    if (!isDrawn(g)) return null;
    const hv = this.emphasis.byKey.get(arc.key) ?? 0;
    return hv === 0 ? g : { a0: g.a0, a1: g.a1, r0: g.r0 - 1.05 * hv, r1: g.r1 + 3 * hv, alpha: g.alpha };
  }

  /** The drawn places of the sectors at these positions of the painting order. */
  private *drawnGeometries(positions: readonly number[]): Generator<ArcGeometry> {
    for (const i of positions) {
      const g = this.drawnGeometry(i);
      if (g) yield g;
    }
  }

  /** Makes the place of the sector at position i of the painting order the context's path; false where it is not drawn. */
  private sectorPath(i: number): boolean {
    const g = this.drawnGeometry(i);
    if (!g) return false;
    outlineArc(this.ctx, g);
    return true;
  }

  /** Fills the sector at position i of the painting order; false where it is not drawn. */
  private fillSector(i: number): boolean {
    if (!this.sectorPath(i)) return false;
    const arc = this.paintOrder[i]!;
    const g = this.cur.get(arc.key)!;
    const hv = this.emphasis.byKey.get(arc.key) ?? 0;
    const fade = this.emphasis.dim * 0.45 * (1 - hv);
    // The colour of arcColor(arc, hue, 9 hv, alpha (1 - fade)), its opacity
    // applied through globalAlpha so that the colour text can be reused.
    const fill = hv !== 0 ? arcSolid(arc, this.baseHue, 9 * hv) : arc.gray ? this.graySolid.css : this.solids[i]!;
    // The canvas parses a colour text on every assignment, and most sectors
    // are opaque: set only what changed since the sector before.
    if (fill !== this.fillSet) this.ctx.fillStyle = this.fillSet = fill;
    this.setAlpha(g.alpha * (1 - fade) * arcAlphaScale(arc));
    this.ctx.fill();
    return true;
  }

  /** Outlines the sector at position i of the painting order, whose place is the context's path, with the emphasis's outline where it has one. */
  private outlineSector(i: number): void {
    const ctx = this.ctx;
    const hv = this.emphasis.byKey.get(this.paintOrder[i]!.key) ?? 0;
    if (hv > EMPHASIS_DRAWN_ABOVE) {
      // The outline keeps its own opacity whatever the sector's.
      this.setAlpha(1);
      ctx.strokeStyle = `hsla(0,0%,100%,${0.18 + 0.5 * hv})`;
      ctx.lineWidth = 1.2;
      this.outlineSet = false;
    } else {
      this.usePlainOutline();
    }
    ctx.stroke();
  }

  /** Makes the plain sector outline the context's stroke, at full opacity whatever the sector's. */
  private usePlainOutline(): void {
    this.setAlpha(1);
    // Most sectors share this outline: set it once rather than per sector.
    if (this.outlineSet) return;
    this.ctx.strokeStyle = this.outline.style;
    this.ctx.lineWidth = this.outline.width;
    this.outlineSet = true;
  }

  private setAlpha(alpha: number): void {
    if (alpha !== this.alphaSet) this.ctx.globalAlpha = this.alphaSet = alpha;
  }

  /** The sector under a point given in layout pixels from the canvas's top left. */
  pick(x: number, y: number): ChartArc | null {
    return pickAt(this.arcs, this.cur, this.centerRadius, x - this.w / 2, y - this.h / 2);
  }

  setHover(arc: ChartArc | null): void {
    if ((arc?.key ?? null) === (this.hover?.key ?? null)) return;
    this.hover = arc;
    this.canvas.style.cursor = arc && arc.dir && arc.path !== '' ? 'pointer' : 'default';
    this.onHover(arc);
    this.kick();
  }

  /** Emphasises the top-ring sector of an item (the list panel's hovered row). */
  highlight(path: string | null): void {
    if (!path) {
      this.setHover(null);
      return;
    }
    this.setHover(this.arcs.find((a) => a.depth === 1 && a.key === path) ?? null);
  }

  /** Forgets the view and blanks the canvas; radii, eased values and a pending frame stay. */
  clear(): void {
    this.root = null;
    this.transition = settledTransition([], this.env.now());
    this.paintOrder = [];
    this.coverage = [];
    this.cur = new Map();
    this.restScene = null;
    this.rings = null;
    this.hover = null;
    const ctx = this.ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.restore();
  }
}
