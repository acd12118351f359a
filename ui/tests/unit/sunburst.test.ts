import { afterEach, describe, expect, it, vi } from 'vitest';
import { FULL_TURN, START_ANGLE } from '../../src/chart/constants';
import { enclosingKey, type ArcGeometry } from '../../src/chart/geometry';
import type { ChartArc } from '../../src/chart/layout';
import { setBaseHue } from '../../src/chart/colour';
import type { ViewNode } from '../../src/protocol';
import { file, folder, merged, shown, wire } from '../fixtures/views';
import { makeChart } from './fakes';

/** Three rings: depth 1 full, depth 2 at 80 %, depth 3 at 40 %. */
function rootView(): ViewNode {
  return folder('C:\\r', [
    folder('C:\\r\\a', [folder('C:\\r\\a\\x', [file('C:\\r\\a\\x\\f', 200)]), file('C:\\r\\a\\y', 100)]),
    folder('C:\\r\\b', [file('C:\\r\\b\\g', 100)]),
    file('C:\\r\\c', 100),
  ]);
}

/** The view after clicking "a": x and y move in, x gains a new child n. */
function drilledView(): ViewNode {
  return folder('C:\\r\\a', [
    folder('C:\\r\\a\\x', [file('C:\\r\\a\\x\\f', 150), file('C:\\r\\a\\x\\n', 50)]),
    file('C:\\r\\a\\y', 100),
  ]);
}

/** One folder per level down to depth six. */
function chainView(): ViewNode {
  let node: ViewNode = file('/c/1/2/3/4/5/6', 10);
  for (const p of ['/c/1/2/3/4/5', '/c/1/2/3/4', '/c/1/2/3', '/c/1/2', '/c/1']) node = folder(p, [node]);
  return folder('/c', [node]);
}

const arcOf = (arcs: ChartArc[], key: string): ChartArc => {
  const a = arcs.find((x) => x.key === key);
  if (!a) throw new Error(`no arc ${key}`);
  return a;
};
const geo = (g: ArcGeometry | undefined) => {
  if (!g) throw new Error('no geometry');
  return g;
};
/** The canvas point at angle a and radius r around the chart's centre. */
const at = (w: number, h: number, a: number, r: number) => [w / 2 + r * Math.cos(a), h / 2 + r * Math.sin(a)] as const;
const mid = (a: ChartArc) => (a.a0 + a.a1) / 2;
/** Fills of sectors (and ghosts): every sector colour is an hsl() or hsla() text. */
const sectorFills = (fills: string[]) => fills.filter((f) => f.startsWith('hsl'));

afterEach(() => setBaseHue(150));

describe('construction and resize', () => {
  it('sizes the backing store by the pixel ratio and draws in layout pixels', () => {
    const { chart, canvas, frames, ctx } = makeChart(400.3, 300.2, 2);
    expect([chart.w, chart.h]).toEqual([400.3, 300.2]);
    expect([canvas.width, canvas.height]).toEqual([801, 600]);
    expect(ctx.transform).toEqual([2, 0, 0, 2, 0, 0]);
    expect(chart.ringR).toEqual([70]);
    expect(chart.centerRadius).toBe(70);
    expect(frames.pending.size).toBe(1);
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
    const { chart, canvas, frames } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    chart.setData(drilledView());
    frames.frameAt(100);
    const t0 = chart.t0;
    const resizes = canvas.storeResizes;
    chart.resize();
    expect(canvas.storeResizes).toBe(resizes); // resizing the store would blank the frame
    expect(chart.t0).toBe(t0);
    expect(chart.ghosts.length).toBeGreaterThan(0);
    expect(frames.pending.size).toBe(1);
  });

  it('on a new size lays out again at once: no ghosts, final geometry, one frame', () => {
    const { chart, canvas, frames } = makeChart(800, 600);
    chart.setData(rootView());
    frames.runToIdle();
    chart.setData(drilledView());
    frames.frameAt(100);
    canvas.box = { ...canvas.box, width: 1000, height: 700 };
    chart.resize();
    expect(canvas.width).toBe(1000);
    expect(chart.ghosts).toEqual([]);
    expect(chart.centerRadius).toBeCloseTo(0.22 * 340, 10);
    for (const a of chart.arcs) expect(chart.from.get(a.key)).toEqual({ a0: a.a0, a1: a.a1, r0: a.r0, r1: a.r1, alpha: 1 });
    expect(frames.runToIdle()).toBe(1);
    for (const a of chart.arcs) expect(chart.cur.get(a.key)).toEqual(chart.from.get(a.key));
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
  it('keeps at most one frame pending, however often it is kicked', () => {
    const { chart, frames } = makeChart();
    chart.setData(rootView());
    chart.kick();
    chart.highlight('C:\\r\\a');
    chart.resize();
    chart.kick();
    expect(frames.pending.size).toBe(1);
    frames.runPending();
    expect(frames.pending.size).toBe(1);
  });

  it('grows a first view out of the centre disc, ring by ring, and then stops', () => {
    const { chart, frames } = makeChart();
    chart.setData(chainView());
    const c = chart.centerRadius;
    for (const a of chart.arcs) expect(chart.from.get(a.key)).toEqual({ a0: a.a0, a1: a.a1, r0: c, r1: c, alpha: 0 });
    const t0 = chart.t0;
    const ring = (d: number) => geo(chart.cur.get(chart.arcs.find((a) => a.depth === d)!.key));

    frames.time = t0 + 45;
    frames.runPending();
    expect(ring(1)).toMatchObject({ r1: c, alpha: 0 }); // ring 1 only now starts

    frames.time = t0 + 45 + 310;
    frames.runPending();
    expect(ring(1).alpha).toBeCloseTo(1 - 0.5 ** 4, 10);
    expect(ring(6).alpha).toBeCloseTo(1 - (1 - 135 / 620) ** 4, 10);

    frames.time = t0 + 665;
    frames.runPending();
    expect(ring(1)).toEqual({ a0: chart.arcs[0]!.a0, a1: chart.arcs[0]!.a1, r0: chart.ringR[0], r1: chart.ringR[1], alpha: 1 });
    expect(ring(2).alpha).toBeLessThan(1); // delay 90: 665 - 90 < 620
    expect(ring(5).alpha).toBe(ring(6).alpha); // both wait 220 ms

    frames.time = t0 + 839;
    frames.runPending();
    expect(ring(6).alpha).toBeLessThan(1);
    expect(frames.pending.size).toBe(1);

    frames.time = t0 + 840;
    frames.runPending();
    expect(ring(6).alpha).toBe(1);
    expect(frames.pending.size).toBe(0);
  });

  it('moves surviving sectors, grows new ones from their parent, collapses the rest into the disc', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    const before = new Map(chart.cur);
    const x0 = geo(before.get('C:\\r\\a\\x'));

    chart.setData(drilledView());
    const x = arcOf(chart.arcs, 'C:\\r\\a\\x');
    expect(x.depth).toBe(1);
    expect(chart.from.get('C:\\r\\a\\x')).toEqual(x0);
    expect(chart.from.get('C:\\r\\a\\x\\f')).toEqual(before.get('C:\\r\\a\\x\\f'));
    const n = arcOf(chart.arcs, 'C:\\r\\a\\x\\n');
    expect(chart.from.get(n.key)).toEqual({ a0: n.a0, a1: n.a1, r0: x0.r1, r1: x0.r1, alpha: 0 });
    expect(chart.ghosts.map((g) => g.key).sort()).toEqual(['C:\\r\\a', 'C:\\r\\b', 'C:\\r\\b\\g', 'C:\\r\\c']);
    expect(chart.from.get('C:\\r\\b')).toEqual(before.get('C:\\r\\b'));

    // Halfway: the ghosts are drawn, shrunk towards the disc and fading.
    const t0 = chart.t0;
    ctx.reset();
    frames.time = t0 + 310;
    frames.runPending();
    const e = 1 - 0.5 ** 4;
    const ghostFills = ctx.fills().filter((f) => f.endsWith(`, ${(1 - e) * 0.55})`));
    expect(ghostFills).toHaveLength(4);

    // At n = 1 they are gone from the picture, and from the list once all settles.
    ctx.reset();
    frames.time = t0 + 620;
    frames.runPending();
    expect(sectorFills(ctx.fills())).toHaveLength(chart.arcs.length);
    expect(chart.ghosts).toHaveLength(4);
    frames.runToIdle();
    expect(chart.ghosts).toEqual([]);
    expect(geo(chart.cur.get(x.key))).toEqual({ a0: x.a0, a1: x.a1, r0: x.r0, r1: x.r1, alpha: 1 });
  });

  it('skips ghosts once they are thinner than 0.6 pixels', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    chart.setData(drilledView());
    const thickest = Math.max(...chart.ghosts.map((g) => geo(chart.from.get(g.key)).r1 - geo(chart.from.get(g.key)).r0));
    // (1 - e) * thickness < 0.6 with e = 1 - (1 - n)^4: solve for n.
    const n = 1 - (0.59 / thickest) ** 0.25;
    ctx.reset();
    frames.time = chart.t0 + n * 620;
    frames.runPending();
    expect(sectorFills(ctx.fills())).toHaveLength(chart.arcs.length);
  });

  it('ends a transition when the view is laid out again for a new size', () => {
    const { chart, frames, canvas } = makeChart();
    chart.setData(rootView());
    canvas.box = { ...canvas.box, width: 640 };
    chart.relayout();
    expect(chart.ghosts).toEqual([]);
    expect(frames.runToIdle()).toBe(1);
  });

  it('keeps easing the hover emphasis and the dimming until both settle', () => {
    const { chart, frames } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    const a = arcOf(chart.arcs, 'C:\\r\\a');
    chart.setHover(a);
    frames.frameAt(16);
    expect(chart.hoverT.get(a.key)).toBeCloseTo(0.22, 10);
    expect(chart.dim).toBeCloseTo(0.18, 10);
    const more = frames.runToIdle();
    expect(more).toBeGreaterThan(10);
    expect(1 - chart.hoverT.get(a.key)!).toBeLessThanOrEqual(0.005);
    expect(1 - chart.dim).toBeLessThanOrEqual(0.005);
    chart.setHover(null);
    frames.runToIdle();
    expect(chart.hoverT.get(a.key)!).toBeLessThanOrEqual(0.005);
    expect(chart.dim).toBeLessThanOrEqual(0.005);
  });
});

describe('painting', () => {
  it('draws the hovered sector grown, lightened and outlined, on top of the faded others', () => {
    setBaseHue(76);
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    const a = arcOf(chart.arcs, 'C:\\r\\a');
    chart.setHover(a);
    frames.runToIdle();
    ctx.reset();
    chart.paint(1);
    const fills = ctx.ops.filter((o) => o.op === 'fill' && o.fillStyle.startsWith('hsl'));
    const hv = chart.hoverT.get(a.key)!;
    // Opacity goes through globalAlpha: together the colour of arcColor(a, 9 hv, 1 - fade).
    const last = fills[fills.length - 1]!;
    expect(last.fillStyle).toBe(`hsl(${a.hue}, 57%, ${53 + 9 * hv}%)`);
    expect(last.globalAlpha).toBe(1 - chart.dim * 0.45 * (1 - hv));
    const strokes = ctx.ops.filter((o) => o.op === 'stroke');
    expect(strokes[strokes.length - 2]).toMatchObject({ lineWidth: 1.2, strokeStyle: `hsla(0,0%,100%,${0.18 + 0.5 * hv})` });
    // The outer arc of the last sector path is 3 * hv beyond the ring, inset by 0.5.
    const arcs = ctx.ops.filter((o) => o.op === 'arc');
    const outer = arcs[arcs.length - 3]!; // then its inner arc, then the centre disc
    expect(outer.args[2]).toBeCloseTo(a.r1 + 3 * hv - 0.5, 10);
    const y = arcOf(chart.arcs, 'C:\\r\\a\\y');
    const fade = chart.dim * 0.45;
    expect(fills.some((f) => f.fillStyle === `hsl(${y.hue}, 54%, 59%)` && f.globalAlpha === 1 - fade)).toBe(true);
    // Outlines keep their own opacity.
    expect(ctx.ops.filter((o) => o.op === 'stroke').every((o) => o.globalAlpha === 1)).toBe(true);
  });

  it('paints merged entries in the pale neutral of the base hue in force at painting time', () => {
    setBaseHue(76);
    const { chart, frames, ctx } = makeChart();
    const view = rootView();
    view.children.push(merged(100, 4));
    view.size += 100;
    chart.setData(view);
    frames.runToIdle();
    const grayFill = () => ctx.ops.find((o) => o.op === 'fill' && o.fillStyle.startsWith('hsl(') && o.fillStyle.includes(', 14%,'));
    ctx.reset();
    chart.paint(1);
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(76, 14%, 72%)', globalAlpha: 0.3 });
    setBaseHue(282);
    ctx.reset();
    chart.paint(1);
    expect(grayFill()).toMatchObject({ fillStyle: 'hsl(282, 14%, 72%)', globalAlpha: 0.3 });
  });

  it('gives each ring a backdrop by its angular coverage, none below 5 %', () => {
    const { chart, frames, ctx } = makeChart();
    chart.setData(rootView());
    frames.runToIdle();
    ctx.reset();
    chart.paint(1);
    const backdrops = () => ctx.fills().filter((f) => f.startsWith('rgba(255,255,255,'));
    // Ring 2 lies under "a" and "b" (80 % of the turn), ring 3 under "x" (2/3 of "a").
    expect(backdrops()).toEqual(['rgba(255,255,255,0.040)', 'rgba(255,255,255,0.032)', 'rgba(255,255,255,0.016)']);
    // Items of size 0 have sectors of no angle: the ring is there but gets no backdrop.
    chart.setData(folder('/z', [file('/z/a', 0), file('/z/b', 0)], 0));
    frames.runToIdle();
    ctx.reset();
    chart.paint(1);
    expect(backdrops()).toEqual([]);
  });

  it('draws the centre disc over the sectors and clears the whole backing store first', () => {
    const { chart, frames, ctx, canvas } = makeChart(800, 600, 2);
    chart.setData(rootView());
    frames.runToIdle();
    ctx.reset();
    chart.paint(1);
    expect(ctx.ops[0]).toMatchObject({ op: 'save' });
    expect(ctx.ops.find((o) => o.op === 'clearRect')!.args).toEqual([0, 0, canvas.width, canvas.height]);
    const fills = ctx.fills();
    expect(fills[fills.length - 1]).toBe('rgba(8, 10, 14, 0.42)');
    const lastStroke = ctx.ops.filter((o) => o.op === 'stroke').pop()!;
    expect(lastStroke).toMatchObject({ strokeStyle: 'rgba(255,255,255,0.18)', lineWidth: 1 });
    expect(ctx.transform).toEqual([2, 0, 0, 2, 0, 0]);
  });
});

describe('enterGeo', () => {
  const arc = (key: string, parentKey: string | null): ChartArc => ({
    key, parentKey, name: shown(''), path: wire(key), size: 1, dir: true, merged: 0, depth: 3,
    a0: 1, a1: 2, r0: 150, r1: 200, hue: 0, sat: 51, light: 65, gray: false,
  });
  const prevWith = (key: string, r1: number) => new Map([[key, { a0: 0, a1: 3, r0: 10, r1, alpha: 1 }]]);

  it.each([
    ['its parent', 'C:\\a\\b\\c', 'C:\\a\\b', 'C:\\a\\b', 123],
    ['its grandparent', 'C:\\a\\b\\c', 'C:\\a\\b', 'C:\\a', 123],
    ['a POSIX ancestor', '/home/u/docs/x', '/home/u/docs', '/home/u', 123],
    ['the parent of a merged entry', 'C:\\a\\b/~rest4', 'C:\\a\\b', 'C:\\a\\b', 123],
    ['no drive root, so the disc', 'C:\\a\\b', 'C:\\a', 'C:', 70],
    ['no POSIX root, so the disc', '/a/b', '/a', '/', 70],
  ])('grows a sector from %s', (_what, key, parentKey, onScreen, r) => {
    const { chart } = makeChart();
    const g = chart.enterGeo(arc(key, parentKey), prevWith(onScreen, 123));
    expect(g).toEqual({ a0: 1, a1: 2, r0: r, r1: r, alpha: 0 });
  });

  it('grows a top-ring sector from the disc of the new layout', () => {
    const { chart } = makeChart();
    chart.setData(rootView());
    expect(chart.enterGeo(arc('C:\\q', null), prevWith('C:\\q', 300))).toMatchObject({ r0: chart.centerRadius, r1: chart.centerRadius });
  });

  it.each([
    ['C:\\Users\\ann', 'C:\\Users'],
    ['C:\\Users', null],
    ['C:/Users/ann', 'C:/Users'],
    ['/home/ann', '/home'],
    ['/home', null],
    ['\\\\srv\\share\\dir', '\\\\srv\\share'],
    ['root/~rest5', 'root'],
    ['plain', null],
  ])('the enclosing key of %j is %j', (key, parent) => {
    expect(enclosingKey(key)).toBe(parent);
  });
});

describe('picking and pointer input', () => {
  /** A big file and a sliver whose outer arc is 1 pixel long. */
  function sliverChart() {
    const env = makeChart(800, 600);
    const { chart, frames } = env;
    chart.setData(folder('/s', [file('/s/big', 1_000_000)]));
    frames.runToIdle();
    const outer = chart.ringR[1]!;
    const frac = 1 / (FULL_TURN * outer);
    const tiny = Math.round((frac / (1 - frac)) * 1_000_000);
    chart.setData(folder('/s', [file('/s/big', 1_000_000), file('/s/tiny', tiny)]));
    frames.runToIdle();
    return { ...env, tiny: arcOf(chart.arcs, '/s/tiny') };
  }

  it('reports a sector too small to be drawn', () => {
    const { chart, ctx, canvas, tiny } = sliverChart();
    expect((tiny.a1 - tiny.a0) * tiny.r1).toBeCloseTo(1, 2);
    ctx.reset();
    chart.paint(1);
    expect(sectorFills(ctx.fills())).toHaveLength(1);
    const onClick = vi.fn();
    chart.onClick = onClick;
    const [x, y] = at(chart.w, chart.h, mid(tiny), (tiny.r0 + tiny.r1) / 2);
    expect(chart.pick(x, y)).toBe(tiny);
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
    chart.setData(folder('/w', [file('/w/q', 75), file('/w/p', 25)].reverse()));
    frames.runToIdle();
    const [p, q] = chart.arcs as [ChartArc, ChartArc];
    expect([p.key, p.a1, q.a0]).toEqual(['/w/p', 0, 0]);
    const r = (p.r0 + p.r1) / 2;
    expect(chart.pick(400 + r, 300)).toBe(p);
    expect(chart.pick(...at(800, 600, START_ANGLE - 1e-6, r))).toBe(q);
    expect(chart.pick(...at(800, 600, START_ANGLE + 1e-6, r))).toBe(p);
    expect(chart.pick(400 + p.r1 + 1, 300)).toBeNull();
  });

  it('picks by the geometry drawn at the moment', () => {
    const { chart, frames } = makeChart(800, 600);
    chart.setData(rootView());
    const a = arcOf(chart.arcs, 'C:\\r\\a');
    const point = at(800, 600, mid(a), (a.r0 + a.r1) / 2);
    frames.time = chart.t0 + 45; // ring 1 still a zero-thick line at the disc's edge
    frames.runPending();
    expect(chart.pick(...point)).toBeNull();
    frames.runToIdle();
    expect(chart.pick(...point)).toBe(a);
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
    const a = arcOf(chart.arcs, 'C:\\r\\a');
    const c = arcOf(chart.arcs, 'C:\\r\\c');
    const rest = arcOf(chart.arcs, 'root/~rest3');
    const inA = (da: number) => at(800, 600, mid(a) + da, (a.r0 + a.r1) / 2);

    canvas.fire('mousemove', ...inA(0));
    expect(onHover).toHaveBeenLastCalledWith(a);
    expect(canvas.style.cursor).toBe('pointer');
    canvas.fire('mousemove', ...inA(0.1));
    chart.setHover({ ...a }); // same key, another record
    expect(onHover).toHaveBeenCalledTimes(1);

    canvas.fire('mousemove', ...at(800, 600, mid(c), (c.r0 + c.r1) / 2));
    expect(onHover).toHaveBeenLastCalledWith(c);
    expect(canvas.style.cursor).toBe('default');
    canvas.fire('mousemove', ...at(800, 600, mid(rest), (rest.r0 + rest.r1) / 2));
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
    expect(chart.hover?.key).toBe('C:\\r\\a');
    chart.highlight('C:\\r\\a\\x'); // ring 2
    expect(chart.hover).toBeNull();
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
    const a = arcOf(chart.arcs, 'C:\\r\\a');
    chart.setHover(a);
    frames.frameAt(16);
    const onHover = vi.fn();
    chart.onHover = onHover;
    const state = { ringR: [...chart.ringR], dim: chart.dim, hoverT: new Map(chart.hoverT), raf: chart.raf };
    ctx.reset();
    chart.clear();
    expect(chart.root).toBeNull();
    expect(chart.arcs).toEqual([]);
    expect(chart.ghosts).toEqual([]);
    expect(chart.cur.size + chart.from.size).toBe(0);
    expect(chart.hover).toBeNull();
    expect(onHover).not.toHaveBeenCalled();
    expect(canvas.style.cursor).toBe('pointer');
    expect({ ringR: chart.ringR, dim: chart.dim, hoverT: chart.hoverT, raf: chart.raf }).toEqual(state);
    expect(frames.pending.size).toBe(1);
    expect(ctx.ops.find((o) => o.op === 'clearRect')?.args).toEqual([0, 0, 800, 600]);

    // The next view grows from the disc again.
    chart.setData(drilledView());
    for (const arc of chart.arcs) expect(chart.from.get(arc.key)).toMatchObject({ r0: chart.centerRadius, alpha: 0 });
  });
});
