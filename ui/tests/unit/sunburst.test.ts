// The chart component through what the page uses: sizing, the frame loop,
// what each frame paints, picking and pointer input. Where sectors are at a
// moment is the transition model's, tested in transition.test.ts.

import { describe, expect, it, vi } from 'vitest';
import { INITIAL_BASE_HUE } from '../../src/chart/colour';
import { FULL_TURN, START_ANGLE } from '../../src/chart/constants';
import { easeEmphasis, noEmphasis } from '../../src/chart/emphasis';
import { layoutView, type ChartArc } from '../../src/chart/layout';
import type { ViewNode } from '../../src/contract/protocol';
import { file, folder, merged } from '../fixtures/views';
import { chainView, drilledView, rootView } from './chart-views';
import { FakeLayers, makeChart, type FakeContext, type FakeFrames } from './fakes';

/** The sectors the chart lays out for a view on its canvas, coloured as a new chart colours them. */
const arcsOf = (view: ViewNode, w = 800, h = 600, hue = INITIAL_BASE_HUE) => layoutView(view, w, h, hue).arcs;
const arcOf = (arcs: readonly ChartArc[], key: string): ChartArc => {
  const a = arcs.find((x) => x.key === key);
  if (!a) throw new Error(`no arc ${key}`);
  return a;
};
/** The canvas point at angle a and radius r around the chart's centre. */
const at = (w: number, h: number, a: number, r: number) => [w / 2 + r * Math.cos(a), h / 2 + r * Math.sin(a)] as const;
const mid = (a: ChartArc) => (a.a0 + a.a1) / 2;
const middleOf = (a: ChartArc, w = 800, h = 600) => at(w, h, mid(a), (a.r0 + a.r1) / 2);
/** Fills of sectors (and ghosts): every sector colour is an hsl() or hsla() text. */
const sectorFills = (fills: string[]) => fills.filter((f) => f.startsWith('hsl'));
/** Fills at one opacity, in a sector colour: the ghosts fading at that opacity. */
const ghostFills = (ctx: FakeContext, alpha: number) =>
  ctx.ops.filter((o) => o.op === 'fill' && o.fillStyle.startsWith('hsl(') && Math.abs(o.globalAlpha - alpha) < 1e-9);

/** Paints one more frame at the present time and leaves only its drawing in `ctx`. */
function repaint(chart: { resize(): void }, frames: FakeFrames, ctx: FakeContext): void {
  ctx.reset();
  chart.resize(); // an unchanged size only asks for a frame
  frames.runPending();
}

describe('construction and resize', () => {
  it('sizes the backing store by the pixel ratio and draws in layout pixels', () => {
    const { chart, canvas, frames, ctx } = makeChart(400.3, 300.2, 2);
    expect([canvas.width, canvas.height]).toEqual([801, 600]);
    expect(ctx.transform).toEqual([2, 0, 0, 2, 0, 0]);
    expect(chart.centerRadius).toBe(70);
    expect(frames.pending.size).toBe(1);
    ctx.reset();
    frames.runPending();
    expect(ctx.ops.find((o) => o.op === 'translate')!.args).toEqual([400.3 / 2, 300.2 / 2]);
  });

  it('counts a missing or nonsensical pixel ratio as 1', () => {
    for (const r of [0, Number.NaN, -2]) {
      const { canvas } = makeChart(300, 200, r);
      expect([canvas.width, canvas.height]).toEqual([300, 200]);
    }
  });

  it('without a view only repaints, with the centre disc at its last radius', () => {
    const { chart, frames, ctx } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const radius = chart.centerRadius;
    chart.clear();
    frames.runToIdle();
    ctx.reset();
    chart.resize();
    expect(frames.pending.size).toBe(1);
    frames.runPending();
    expect(sectorFills(ctx.fills())).toEqual([]);
    const disc = ctx.ops.filter((o) => o.op === 'arc' && o.args[2] === radius);
    expect(disc).toHaveLength(1);
    expect(ctx.fills()).toContain('rgba(8, 10, 14, 0.42)');
  });

  it('lets a running transition go on when the size is unchanged', () => {
    const { chart, canvas, frames, ctx } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const t0 = frames.time;
    chart.setData(drilledView());
    frames.frameAt(100);
    const resizes = canvas.storeResizes;
    chart.resize();
    expect(canvas.storeResizes).toBe(resizes); // resizing the store would blank the frame
    expect(frames.pending.size).toBe(1);
    // Halfway the four ghosts are still drawn, as if nothing had happened.
    ctx.reset();
    frames.time = t0 + 310;
    frames.runPending();
    expect(ghostFills(ctx, 0.5 ** 4 * 0.55)).toHaveLength(4);
  });

  it('on a new size lays out again at once: no ghosts, final geometry, one frame', () => {
    const { chart, canvas, frames, ctx } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    chart.setData(drilledView());
    frames.frameAt(100);
    canvas.box = { ...canvas.box, width: 1000, height: 700 };
    chart.resize();
    expect(canvas.width).toBe(1000);
    expect(chart.centerRadius).toBeCloseTo(0.22 * 340, 10);
    ctx.reset();
    expect(frames.runToIdle()).toBe(1);
    const arcs = arcsOf(drilledView(), 1000, 700);
    expect(sectorFills(ctx.fills())).toHaveLength(arcs.length);
    for (const a of arcs) expect(chart.pick(...middleOf(a, 1000, 700))?.key).toBe(a.key);
  });

  it('resizes the backing store when only the pixel ratio changes', () => {
    const { chart, canvas, frames, ctx } = makeChart(800, 600, 1);
    frames.ratio = 1.5;
    chart.resize();
    expect([canvas.width, canvas.height]).toEqual([1200, 900]);
    expect(ctx.transform).toEqual([1.5, 0, 0, 1.5, 0, 0]);
  });
});

describe('frame loop', () => {
  it('keeps at most one frame pending, however often it is asked', () => {
    const { chart, frames } = makeChart();
    chart.setData(rootView());
    chart.highlight('C:\\r\\a');
    chart.resize();
    chart.setData(rootView());
    expect(frames.pending.size).toBe(1);
    frames.runPending();
    expect(frames.pending.size).toBe(1);
  });

  it('runs frames while a first view grows in, ring by ring, and then stops', () => {
    const { chart, frames } = makeChart();
    const t0 = frames.time;
    chart.setData(chainView());
    frames.time = t0 + 839;
    frames.runPending();
    expect(frames.pending.size).toBe(1);
    frames.time = t0 + 840;
    frames.runPending();
    expect(frames.pending.size).toBe(0);
  });

  it('draws ghosts shrinking and fading halfway, and none once the move is done', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    const t0 = frames.time;
    chart.setData(drilledView());
    ctx.reset();
    frames.time = t0 + 310;
    frames.runPending();
    const e = 1 - 0.5 ** 4;
    expect(ghostFills(ctx, (1 - e) * 0.55)).toHaveLength(4);
    ctx.reset();
    frames.time = t0 + 620;
    frames.runPending();
    expect(sectorFills(ctx.fills())).toHaveLength(arcsOf(drilledView()).length);
  });

  it('ends a transition when the view is laid out again for a new size', () => {
    const { chart, frames, canvas } = makeChart();
    chart.setData(rootView());
    canvas.box = { ...canvas.box, width: 640 };
    chart.relayout();
    expect(frames.runToIdle()).toBe(1);
  });

  it('keeps running frames while the hover emphasis eases, and stops once it settles', () => {
    const { chart, frames } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    chart.setHover(arcOf(arcsOf(rootView()), 'C:\\r\\a'));
    expect(frames.runToIdle()).toBeGreaterThan(10);
    chart.setHover(null);
    expect(frames.runToIdle()).toBeGreaterThan(10);
    expect(frames.pending.size).toBe(0);
  });
});

describe('painting', () => {
  it('draws the hovered sector grown, lightened and outlined, on top of the faded others', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setBaseHue(76);
    chart.setData(rootView());
    frames.runToIdle();
    const arcs = arcsOf(rootView(), 800, 600, 76);
    const a = arcOf(arcs, 'C:\\r\\a');
    chart.setHover(a);
    const easing = frames.runToIdle();
    repaint(chart, frames, ctx);
    // The chart eased once per frame, the repaint included.
    const emphasis = noEmphasis();
    for (let i = 0; i <= easing; i++) easeEmphasis(emphasis, arcs, a.key);
    const hv = emphasis.byKey.get(a.key)!;
    const dim = emphasis.dim;

    const fills = ctx.ops.filter((o) => o.op === 'fill' && o.fillStyle.startsWith('hsl'));
    // Opacity goes through globalAlpha: together the colour of arcColor(a, 76, 9 hv, 1 - fade).
    const last = fills[fills.length - 1]!;
    expect(last.fillStyle).toBe(`hsl(${a.hue}, 57%, ${53 + 9 * hv}%)`);
    expect(last.globalAlpha).toBe(1 - dim * 0.45 * (1 - hv));
    const strokes = ctx.ops.filter((o) => o.op === 'stroke');
    expect(strokes[strokes.length - 2]).toMatchObject({ lineWidth: 1.2, strokeStyle: `hsla(0,0%,100%,${0.18 + 0.5 * hv})` });
    // The outer arc of the last sector path is 3 * hv beyond the ring, inset by 0.5.
    const arcOps = ctx.ops.filter((o) => o.op === 'arc');
    const outer = arcOps[arcOps.length - 3]!; // then its inner arc, then the centre disc
    expect(outer.args[2]).toBeCloseTo(a.r1 + 3 * hv - 0.5, 10);
    const y = arcOf(arcs, 'C:\\r\\a\\y');
    const fade = dim * 0.45;
    expect(fills.some((f) => f.fillStyle === `hsl(${y.hue}, 54%, 59%)` && f.globalAlpha === 1 - fade)).toBe(true);
    // Outlines keep their own opacity.
    expect(ctx.ops.filter((o) => o.op === 'stroke').every((o) => o.globalAlpha === 1)).toBe(true);
  });

  it('colours sectors around the base hue given before the layout', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setBaseHue(76);
    chart.setData(rootView());
    frames.runToIdle();
    repaint(chart, frames, ctx);
    const b = arcOf(arcsOf(rootView(), 800, 600, 76), 'C:\\r\\b');
    expect(ctx.fills()).toContain(`hsl(${b.hue}, 57%, 53%)`);
    // A new hue colours the next layout; the sectors shown keep theirs.
    chart.setBaseHue(282);
    repaint(chart, frames, ctx);
    expect(ctx.fills()).toContain(`hsl(${b.hue}, 57%, 53%)`);
  });

  it('paints merged entries in the pale neutral of the base hue in force at painting time', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setBaseHue(76);
    const view = rootView();
    view.children.push(merged(100, 4));
    view.size += 100;
    chart.setData(view);
    frames.runToIdle();
    const grayFill = () => ctx.ops.find((o) => o.op === 'fill' && o.fillStyle.startsWith('hsl(') && o.fillStyle.includes(', 14%,'));
    repaint(chart, frames, ctx);
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(76, 14%, 72%)', globalAlpha: 0.3 });
    chart.setBaseHue(282);
    repaint(chart, frames, ctx);
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(282, 14%, 72%)', globalAlpha: 0.3 });

    // Going into "a" leaves the merged entry a ghost: as faint, fading, and
    // following a base hue changed while it fades.
    const t0 = frames.time;
    chart.setData(drilledView());
    ctx.reset();
    frames.time = t0 + 310;
    frames.runPending();
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(282, 14%, 72%)' });
    expect(grayFill()!.globalAlpha).toBeCloseTo(0.5 ** 4 * 0.55 * 0.3, 10);
    chart.setBaseHue(40);
    ctx.reset();
    frames.time = t0 + 400;
    frames.runPending();
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(40, 14%, 72%)' });
  });

  it('gives each ring a backdrop by its angular coverage, none below 5 %', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    repaint(chart, frames, ctx);
    const backdrops = () => ctx.fills().filter((f) => f.startsWith('rgba(255,255,255,'));
    // Ring 2 lies under "a" and "b" (80 % of the turn), ring 3 under "x" (2/3 of "a").
    expect(backdrops()).toEqual(['rgba(255,255,255,0.040)', 'rgba(255,255,255,0.032)', 'rgba(255,255,255,0.016)']);
    // Items of size 0 have sectors of no angle: the ring is there but gets no backdrop.
    chart.setData(folder('/z', [file('/z/a', 0), file('/z/b', 0)], 0));
    frames.runToIdle();
    repaint(chart, frames, ctx);
    expect(backdrops()).toEqual([]);
  });

  it('draws the centre disc over the sectors and clears the whole backing store first', () => {
    const { chart, frames, ctx, canvas } = makeChart(800, 600, 2);
    chart.setData(rootView());
    frames.runToIdle();
    repaint(chart, frames, ctx);
    expect(ctx.ops[0]).toMatchObject({ op: 'save' });
    expect(ctx.ops.find((o) => o.op === 'clearRect')!.args).toEqual([0, 0, canvas.width, canvas.height]);
    const fills = ctx.fills();
    expect(fills[fills.length - 1]).toBe('rgba(8, 10, 14, 0.42)');
    const lastStroke = ctx.ops.filter((o) => o.op === 'stroke').pop()!;
    expect(lastStroke).toMatchObject({ strokeStyle: 'rgba(255,255,255,0.18)', lineWidth: 1 });
    expect(ctx.transform).toEqual([2, 0, 0, 2, 0, 0]);
  });
});

describe('picking and pointer input', () => {
  /** A big file and a sliver whose outer arc is 1 pixel long. */
  function sliverChart() {
    const env = makeChart(800, 600);
    const { chart, frames } = env;
    const first = folder('/s', [file('/s/big', 1_000_000)]);
    chart.setData(first);
    frames.runToIdle();
    const outer = arcsOf(first)[0]!.r1;
    const frac = 1 / (FULL_TURN * outer);
    const tiny = Math.round((frac / (1 - frac)) * 1_000_000);
    const view = folder('/s', [file('/s/big', 1_000_000), file('/s/tiny', tiny)]);
    chart.setData(view);
    frames.runToIdle();
    return { ...env, tiny: arcOf(arcsOf(view), '/s/tiny') };
  }

  it('reports a sector too small to be drawn', () => {
    const { chart, frames, ctx, canvas, tiny } = sliverChart();
    expect((tiny.a1 - tiny.a0) * tiny.r1).toBeCloseTo(1, 2);
    repaint(chart, frames, ctx);
    expect(sectorFills(ctx.fills())).toHaveLength(1);
    const onClick = vi.fn();
    chart.onClick = onClick;
    const [x, y] = middleOf(tiny);
    expect(chart.pick(x, y)).toEqual(tiny);
    canvas.fire('click', x, y);
    expect(onClick).toHaveBeenCalledWith(tiny);
  });

  it('counts the exact disc radius as the ring, for picking and for clicks', () => {
    const { chart, frames, canvas } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const onClick = vi.fn();
    const onCenter = vi.fn();
    chart.onClick = onClick;
    chart.onCenter = onCenter;
    // Straight down, at 6 o'clock, lies "a" (the first 60 % of the turn).
    const [x, y] = [400, 300 + chart.centerRadius];
    const hit = chart.pick(x, y);
    expect(hit?.key).toBe('C:\\r\\a');
    canvas.fire('click', x, y);
    expect(onClick).toHaveBeenCalledWith(hit);
    expect(onCenter).not.toHaveBeenCalled();
    canvas.fire('click', x, y - 0.01);
    expect(onCenter).toHaveBeenCalledTimes(1);
    expect(chart.pick(x, y - 0.01)).toBeNull();
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('gives a shared border to the earlier sector and wraps angles around 12 o\'clock', () => {
    const { chart, frames } = makeChart(800, 600);
    // p covers 12 to 3 o'clock, q the rest: they share the border at angle 0 exactly.
    const view = folder('/w', [file('/w/q', 75), file('/w/p', 25)].reverse());
    chart.setData(view);
    frames.runToIdle();
    const [p, q] = arcsOf(view) as [ChartArc, ChartArc];
    expect([p.key, p.a1, q.a0]).toEqual(['/w/p', 0, 0]);
    const r = (p.r0 + p.r1) / 2;
    expect(chart.pick(400 + r, 300)?.key).toBe(p.key);
    expect(chart.pick(...at(800, 600, START_ANGLE - 1e-6, r))?.key).toBe(q.key);
    expect(chart.pick(...at(800, 600, START_ANGLE + 1e-6, r))?.key).toBe(p.key);
    expect(chart.pick(400 + p.r1 + 1, 300)).toBeNull();
  });

  it('picks by the geometry drawn at the moment', () => {
    const { chart, frames } = makeChart(800, 600);
    const t0 = frames.time;
    chart.setData(rootView());
    const a = arcOf(arcsOf(rootView()), 'C:\\r\\a');
    const point = middleOf(a);
    frames.time = t0 + 45; // ring 1 still a zero-thick line at the disc's edge
    frames.runPending();
    expect(chart.pick(...point)).toBeNull();
    frames.runToIdle();
    expect(chart.pick(...point)?.key).toBe(a.key);
  });

  it('hover: pointer over folders, default elsewhere, one callback per change', () => {
    const { chart, frames, canvas } = makeChart(800, 600);
    const view = rootView();
    view.children.push(merged(50, 3));
    view.size += 50;
    chart.setData(view);
    frames.runToIdle();
    const onHover = vi.fn();
    chart.onHover = onHover;
    const arcs = arcsOf(view);
    const a = arcOf(arcs, 'C:\\r\\a');
    const c = arcOf(arcs, 'C:\\r\\c');
    const rest = arcOf(arcs, 'root/~rest3');
    const inA = (da: number) => at(800, 600, mid(a) + da, (a.r0 + a.r1) / 2);

    canvas.fire('mousemove', ...inA(0));
    expect(onHover).toHaveBeenLastCalledWith(a);
    expect(canvas.style.cursor).toBe('pointer');
    canvas.fire('mousemove', ...inA(0.1));
    chart.setHover({ ...a }); // same key, another record
    expect(onHover).toHaveBeenCalledTimes(1);

    canvas.fire('mousemove', ...middleOf(c));
    expect(onHover).toHaveBeenLastCalledWith(c);
    expect(canvas.style.cursor).toBe('default');
    canvas.fire('mousemove', ...middleOf(rest));
    expect(onHover).toHaveBeenLastCalledWith(rest);
    expect(canvas.style.cursor).toBe('default');

    canvas.fire('mouseleave');
    expect(onHover).toHaveBeenLastCalledWith(null);
    expect(onHover).toHaveBeenCalledTimes(4);
    canvas.fire('mousemove', 400, 300); // the disc: still nothing
    expect(onHover).toHaveBeenCalledTimes(4);
  });

  it('highlight hovers top-ring sectors only', () => {
    const { chart, frames } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const onHover = vi.fn();
    chart.onHover = onHover;
    chart.highlight('C:\\r\\a');
    chart.highlight('C:\\r\\a\\x'); // ring 2
    chart.highlight('C:\\r\\b');
    chart.highlight(null);
    expect(onHover.mock.calls.map(([arc]) => arc?.key ?? null)).toEqual(['C:\\r\\a', null, 'C:\\r\\b', null]);
  });

  it('reports no click outside every sector', () => {
    const { chart, frames, canvas } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const onClick = vi.fn();
    const onCenter = vi.fn();
    chart.onClick = onClick;
    chart.onCenter = onCenter;
    canvas.fire('click', 5, 5);
    expect(onClick).not.toHaveBeenCalled();
    expect(onCenter).not.toHaveBeenCalled();
  });
});

describe('clear', () => {
  it('forgets the view silently but keeps radii, eased values and the pending frame', () => {
    const { chart, frames, canvas, ctx } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    const a = arcOf(arcsOf(rootView()), 'C:\\r\\a');
    chart.setHover(a);
    frames.frameAt(16); // one frame of easing: dim 0.18
    const onHover = vi.fn();
    chart.onHover = onHover;
    const radius = chart.centerRadius;
    const pending = [...frames.pending.keys()];
    ctx.reset();
    chart.clear();
    expect(chart.pick(...middleOf(a))).toBeNull();
    expect(onHover).not.toHaveBeenCalled();
    expect(canvas.style.cursor).toBe('pointer');
    expect(chart.centerRadius).toBe(radius);
    expect([...frames.pending.keys()]).toEqual(pending);
    expect(ctx.ops.find((o) => o.op === 'clearRect')?.args).toEqual([0, 0, 800, 600]);
    ctx.reset();
    frames.runPending();
    expect(sectorFills(ctx.fills())).toEqual([]);

    // The next view grows from the disc again: nothing is drawn or picked at its start.
    const t0 = frames.time;
    chart.setData(drilledView());
    ctx.reset();
    frames.runPending();
    expect(sectorFills(ctx.fills())).toEqual([]);
    const x = arcOf(arcsOf(drilledView()), 'C:\\r\\a\\x');
    expect(chart.pick(...middleOf(x))).toBeNull();
    // The dimming carried on from where it was: two more frames of easing towards none.
    frames.time = t0 + 10_000;
    ctx.reset();
    frames.runPending();
    const y = arcOf(arcsOf(drilledView()), 'C:\\r\\a\\y');
    const yFill = ctx.ops.find((o) => o.op === 'fill' && o.fillStyle === `hsl(${y.hue}, 57%, 53%)`);
    expect(yFill?.globalAlpha).toBeCloseTo(1 - 0.18 * 0.82 ** 3 * 0.45, 10);
  });
});

describe('the picture at rest kept offscreen', () => {
  /** Sector fills on the visible canvas (ghosts and sectors alike), and layer copies. */
  const sectorFillsOn = (ctx: FakeContext) => sectorFills(ctx.fills()).length;
  const copies = (ctx: FakeContext) => ctx.ops.filter((o) => o.op === 'drawImage');
  /** The layers made after the first, which holds the ring backdrop. */
  const restLayers = (layers: FakeLayers) => layers.made.slice(1);
  const layerFills = (layers: FakeLayers) =>
    restLayers(layers).map((l) => sectorFills(l.ctx.fills()).length + l.ctx.outlinedSectors());

  it('paints every sector while they move, then copies them and draws only the emphasised ones', () => {
    const layers = new FakeLayers();
    const { chart, frames, ctx } = makeChart(800, 600, 2, layers);
    const arcs = arcsOf(rootView());
    chart.setData(rootView());
    frames.frameAt(300);
    // Mid-transition: every sector drawn and outlined once on the canvas, nothing copied but the ring backdrop.
    const backdrop = layers.made[0]!;
    expect(sectorFillsOn(ctx)).toBe(arcs.length);
    expect(ctx.outlinedSectors()).toBe(arcs.length);
    expect(ctx.images).toEqual([backdrop.image]);
    frames.runToIdle();
    // Settled: both layers (fills, outlines) at the backing store's size, copied fills first, at full opacity.
    expect(layers.made.map((l) => [l.image.width, l.image.height])).toEqual([[1600, 1200], [1600, 1200], [1600, 1200]]);
    expect(layerFills(layers)).toEqual([arcs.length, arcs.length]);
    ctx.reset();
    repaint(chart, frames, ctx);
    expect(sectorFillsOn(ctx)).toBe(0);
    expect(ctx.images).toEqual([backdrop.image, layers.made[1]!.image, layers.made[2]!.image]);
    expect(copies(ctx).map((o) => o.globalAlpha)).toEqual([1, 1, 1]);

    // A hover change: the layers are repainted without the emphasised sector
    // when it joins them and leaves them, and only in the box round it: the
    // sectors reaching into the box are painted on a scratch surface, from
    // which the box is copied into each layer. The canvas only draws that sector.
    for (const l of layers.made) l.ctx.reset();
    const a = arcOf(arcs, 'C:\\r\\a');
    chart.setHover(a);
    ctx.reset();
    frames.frameAt(16);
    const [fillLayer, outlineLayer, scratch] = restLayers(layers);
    expect(layerFills(layers).slice(0, 2)).toEqual([0, 0]);
    const scratchFills = sectorFills(scratch!.ctx.fills()).length;
    expect(scratchFills).toBeGreaterThan(0);
    expect(scratchFills).toBeLessThanOrEqual(arcs.length - 1);
    expect(scratch!.ctx.outlinedSectors()).toBe(scratchFills);
    for (const l of [fillLayer!, outlineLayer!]) {
      const cleared = l.ctx.ops.filter((o) => o.op === 'clearRect').map((o) => o.args);
      expect(cleared).toHaveLength(1);
      const [x, y, w, h] = cleared[0]!;
      expect(w! * h!).toBeLessThan((1600 * 1200) / 2);
      expect(copies(l.ctx).map((o) => o.args)).toEqual([[x, y, w, h, x, y, w, h]]);
      expect(l.ctx.images).toEqual([scratch!.image]);
    }
    expect(sectorFillsOn(ctx)).toBe(1);
    for (const l of layers.made) l.ctx.reset();
    ctx.reset();
    frames.frameAt(16);
    expect(layerFills(layers)).toEqual([0, 0, 0]);
    expect(sectorFillsOn(ctx)).toBe(1);
    // The others fade through the copy's opacity.
    const dimmed = copies(ctx)[1]!.globalAlpha;
    expect(dimmed).toBeLessThan(1);
    expect(copies(ctx)[2]!.globalAlpha).toBe(1);
    frames.runToIdle();
    expect(layers.made).toHaveLength(4);
  });

  it('repaints the layers for a new layout, a new size and a new base hue of merged entries', () => {
    const layers = new FakeLayers();
    const view = folder('C:\\r', [file('C:\\r\\a', 300), merged(100, 4)]);
    const { chart, frames, ctx, canvas } = makeChart(800, 600, 1, layers);
    chart.setData(view);
    frames.runToIdle();
    const painted = () => layers.made.reduce((n, l) => n + l.ctx.ops.filter((o) => o.op === 'clearRect').length, 0);
    const before = painted();
    repaint(chart, frames, ctx);
    expect(painted()).toBe(before);
    chart.setBaseHue(282);
    repaint(chart, frames, ctx);
    expect(painted()).toBe(before + 2);
    expect(layers.made[1]!.ctx.fills()).toContain('hsl(282, 14%, 72%)');
    canvas.box = { ...canvas.box, width: 700 };
    repaint(chart, frames, ctx);
    frames.runToIdle();
    expect(layers.made.at(-1)!.image.width).toBe(700);
    chart.setData(rootView());
    frames.runToIdle();
    expect(sectorFills(layers.made.at(-2)!.ctx.fills())).toContain(`hsl(${arcOf(arcsOf(rootView(), 700, 600, 282), 'C:\\r\\b').hue}, 57%, 53%)`);
  });
});

describe('the ring backdrop kept offscreen', () => {
  const backdropFills = (l: { ctx: FakeContext }) => l.ctx.fills().filter((f) => f.startsWith('rgba(255,255,255,'));

  it('starts every frame by copying it over the whole canvas, painting it again only for a new layout or size', () => {
    const layers = new FakeLayers();
    const { chart, frames, ctx, canvas } = makeChart(800, 600, 2, layers);
    chart.setData(rootView());
    frames.frameAt(300);
    const backdrop = layers.made[0]!;
    expect(backdropFills(backdrop)).toEqual(['rgba(255,255,255,0.040)', 'rgba(255,255,255,0.032)', 'rgba(255,255,255,0.016)']);
    // Drawn as the chart draws: centred, at the pixel ratio.
    expect(backdrop.ctx.ops.find((o) => o.op === 'setTransform' && o.args[0] === 2)!.args).toEqual([2, 0, 0, 2, 800, 600]);
    // The copy replaces the last frame: nothing cleared or drawn before it, and it does not blend.
    ctx.reset();
    frames.frameAt(16);
    const firstDraw = ctx.ops.findIndex((o) => ['drawImage', 'fill', 'stroke', 'clearRect'].includes(o.op));
    expect(ctx.ops[firstDraw]).toMatchObject({ op: 'drawImage', args: [0, 0], globalCompositeOperation: 'copy' });
    expect(ctx.images[0]).toBe(backdrop.image);
    expect(ctx.ops.filter((o) => o.op === 'fill' || o.op === 'stroke').every((o) => o.globalCompositeOperation === 'source-over')).toBe(true);
    expect(backdropFills({ ctx })).toEqual([]);

    // Frames of the same layout, and hover changes, leave it alone.
    backdrop.ctx.reset();
    frames.runToIdle();
    chart.setHover(arcsOf(rootView()).find((a) => a.depth === 1)!);
    frames.runToIdle();
    expect(backdrop.ctx.ops).toEqual([]);

    // A new layout with other coverage paints it again; so does a new size, on a layer of that size.
    chart.setData(folder('/z', [file('/z/a', 10), file('/z/b', 30)], 40));
    frames.runToIdle();
    expect(backdropFills(backdrop)).toEqual(['rgba(255,255,255,0.040)']);
    canvas.box = { ...canvas.box, width: 700 };
    chart.resize();
    frames.runToIdle();
    const resized = layers.made.find((l) => l.image.width === 1400 && backdropFills(l).length > 0);
    expect(resized).toBeDefined();
  });

  it('clears and draws the backdrop itself where the canvas has no area', () => {
    const layers = new FakeLayers();
    const { chart, frames, ctx } = makeChart(0, 0, 1, layers);
    chart.setData(rootView());
    frames.runToIdle();
    expect(ctx.images).toEqual([]);
    expect(ctx.ops.some((o) => o.op === 'clearRect')).toBe(true);
  });
});
