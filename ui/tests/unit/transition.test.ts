import { describe, expect, it } from 'vitest';
import { easeEmphasis, noEmphasis } from '../../src/chart/emphasis';
import { enclosingKey, type ArcGeometry } from '../../src/chart/geometry';
import { layoutView, type ChartArc } from '../../src/chart/layout';
import {
  enterGeometry,
  geometryAt,
  ghostGeometryAt,
  settledTransition,
  startTransition,
  transitionProgress,
  type Picture,
  type Transition,
} from '../../src/chart/transition';
import { shown, wire } from '../fixtures/views';
import { chainView, drilledView, rootView } from './chart-views';

/** Any base hue: hues do not move sectors. */
const HUE = 150;
const lay = (view: Parameters<typeof layoutView>[0]) => layoutView(view, 800, 600, HUE);
const nothing: Picture = { arcs: [], geometry: new Map() };
const geo = (g: ArcGeometry | undefined) => {
  if (!g) throw new Error('no geometry');
  return g;
};
const arcOf = (arcs: readonly ChartArc[], key: string): ChartArc => {
  const a = arcs.find((x) => x.key === key);
  if (!a) throw new Error(`no arc ${key}`);
  return a;
};
/** The picture a transition leaves once everything has arrived. */
const settled = (t: Transition): Picture => ({ arcs: t.arcs, geometry: geometryAt(t, t.t0 + 10_000).geometry });

describe('a first view', () => {
  it('grows out of the centre disc, ring by ring, and then stops', () => {
    const { arcs, ringR } = lay(chainView());
    const c = ringR[0]!;
    const t = startTransition(nothing, arcs, c, 1000);
    for (const a of arcs) expect(t.from.get(a.key)).toEqual({ a0: a.a0, a1: a.a1, r0: c, r1: c, alpha: 0 });
    expect(t.ghosts).toEqual([]);
    const ring = (at: number, d: number) => geo(geometryAt(t, at).geometry.get(arcs.find((a) => a.depth === d)!.key));

    expect(ring(1045, 1)).toMatchObject({ r1: c, alpha: 0 }); // ring 1 only now starts
    expect(ring(1045 + 310, 1).alpha).toBeCloseTo(1 - 0.5 ** 4, 10);
    expect(ring(1045 + 310, 6).alpha).toBeCloseTo(1 - (1 - 135 / 620) ** 4, 10);
    expect(ring(1665, 1)).toEqual({ a0: arcs[0]!.a0, a1: arcs[0]!.a1, r0: ringR[0], r1: ringR[1], alpha: 1 });
    expect(ring(1665, 2).alpha).toBeLessThan(1); // delay 90: 665 - 90 < 620
    expect(ring(1665, 5).alpha).toBe(ring(1665, 6).alpha); // both wait 220 ms

    expect(ring(1839, 6).alpha).toBeLessThan(1);
    expect(geometryAt(t, 1839).moving).toBe(true);
    expect(ring(1840, 6).alpha).toBe(1);
    expect(geometryAt(t, 1840).moving).toBe(false);
  });

  it('overall progress runs from 0 to 1 over 620 ms, without ring delays', () => {
    const t = startTransition(nothing, lay(rootView()).arcs, 70, 500);
    expect([400, 500, 810, 1120, 5000].map((now) => transitionProgress(t, now))).toEqual([0, 0, 0.5, 1, 1]);
  });
});

describe('from one view to the next', () => {
  it('moves surviving sectors, grows new ones from their parent and turns the rest into ghosts', () => {
    const first = lay(rootView());
    const before = settled(startTransition(nothing, first.arcs, first.ringR[0]!, 0));
    const x0 = geo(before.geometry.get('C:\\r\\a\\x'));

    const next = lay(drilledView());
    const t = startTransition(before, next.arcs, next.ringR[0]!, 5000);
    expect(arcOf(t.arcs, 'C:\\r\\a\\x').depth).toBe(1);
    expect(t.from.get('C:\\r\\a\\x')).toEqual(x0);
    expect(t.from.get('C:\\r\\a\\x\\f')).toEqual(before.geometry.get('C:\\r\\a\\x\\f'));
    const n = arcOf(t.arcs, 'C:\\r\\a\\x\\n');
    expect(t.from.get(n.key)).toEqual({ a0: n.a0, a1: n.a1, r0: x0.r1, r1: x0.r1, alpha: 0 });
    expect(t.ghosts.map((g) => g.key).sort()).toEqual(['C:\\r\\a', 'C:\\r\\b', 'C:\\r\\b\\g', 'C:\\r\\c']);
    expect(t.from.get('C:\\r\\b')).toEqual(before.geometry.get('C:\\r\\b'));
    // The previous picture is copied, never shared: later frames cannot move the starts.
    expect(t.from.get('C:\\r\\a\\x')).not.toBe(x0);

    const end = geometryAt(t, 5000 + 840);
    const x = arcOf(t.arcs, 'C:\\r\\a\\x');
    expect(end.moving).toBe(false);
    expect(end.geometry.get(x.key)).toEqual({ a0: x.a0, a1: x.a1, r0: x.r0, r1: x.r1, alpha: 1 });
    // Only the new layout's sectors are placed; ghosts are drawn from their start.
    expect([...end.geometry.keys()].sort()).toEqual(t.arcs.map((a) => a.key).sort());
  });

  it('updates the records it is given in place, and makes new ones otherwise', () => {
    const { arcs, ringR } = lay(rootView());
    const t = startTransition(nothing, arcs, ringR[0]!, 0);
    const mine = geometryAt(t, 100).geometry;
    const record = mine.get(arcs[0]!.key);
    const again = geometryAt(t, 400, mine);
    expect(again.geometry).toBe(mine);
    expect(again.geometry.get(arcs[0]!.key)).toBe(record);
    expect(geometryAt(t, 400).geometry).not.toBe(mine);
  });

  it('a layout shown at once is in place at the first frame', () => {
    const { arcs } = lay(rootView());
    const t = settledTransition(arcs, 2000);
    const frame = geometryAt(t, 2000);
    expect(frame.moving).toBe(false);
    expect(transitionProgress(t, 2000)).toBe(1);
    expect(t.ghosts).toEqual([]);
    for (const a of arcs) expect(frame.geometry.get(a.key)).toEqual({ a0: a.a0, a1: a.a1, r0: a.r0, r1: a.r1, alpha: 1 });
  });
});

describe('ghosts', () => {
  const from: ArcGeometry = { a0: 1, a1: 2, r0: 100, r1: 140, alpha: 1 };
  // Thickness 40 (1 - n)^4 and opacity (1 - n)^4: thinner than 0.6 pixels once (1 - n)^4 < 0.015.
  const cut = 1 - 0.015 ** 0.25;

  it.each([
    [0, { a0: 1, a1: 2, r0: 100, r1: 140, alpha: 1 }],
    [0.5, { a0: 1, a1: 2, r0: 70 + 30 * 0.5 ** 4, r1: 70 + 70 * 0.5 ** 4, alpha: 0.5 ** 4 }],
  ])('at progress %d shrink into the disc while they fade', (n, want) => {
    const g = geo(ghostGeometryAt(from, 70, n, 0.6) ?? undefined);
    for (const k of ['a0', 'a1', 'r0', 'r1', 'alpha'] as const) expect(g[k]).toBeCloseTo(want[k], 10);
  });

  it.each([
    [cut - 0.01, true],
    [cut + 0.01, false],
    [1, false],
  ])('at progress %d are drawn: %s', (n, drawn) => {
    expect(ghostGeometryAt(from, 70, n, 0.6) !== null).toBe(drawn);
  });
});

describe('where a new sector grows from', () => {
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
    ['nothing for a top-ring sector, so the disc', 'C:\\q', null, 'C:\\q', 70],
  ])('%s', (_what, key, parentKey, onScreen, r) => {
    expect(enterGeometry(arc(key, parentKey), prevWith(onScreen, 123), 70)).toEqual({ a0: 1, a1: 2, r0: r, r1: r, alpha: 0 });
  });

  it('the disc is that of the new layout', () => {
    const first = lay(rootView());
    const before = settled(startTransition(nothing, first.arcs, first.ringR[0]!, 0));
    const t = startTransition(before, first.arcs.filter((a) => a.key !== 'C:\\r\\c'), 91, 0);
    const back = startTransition(settled(t), first.arcs, 77, 0);
    expect(back.from.get('C:\\r\\c')).toMatchObject({ r0: 77, r1: 77, alpha: 0 });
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

describe('hover emphasis', () => {
  it('eases towards the hovered sector and the dimming of the others until both settle, and back', () => {
    const { arcs } = lay(rootView());
    const e = noEmphasis();
    expect(easeEmphasis(e, arcs, 'C:\\r\\a')).toBe(true);
    expect(e.byKey.get('C:\\r\\a')).toBeCloseTo(0.22, 10);
    expect(e.dim).toBeCloseTo(0.18, 10);
    // Sectors never hovered get no entry at all.
    expect([...e.byKey.keys()]).toEqual(['C:\\r\\a']);
    let frames = 1;
    while (easeEmphasis(e, arcs, 'C:\\r\\a')) frames++;
    expect(frames).toBeGreaterThan(10);
    expect(1 - e.byKey.get('C:\\r\\a')!).toBeLessThanOrEqual(0.005);
    expect(1 - e.dim).toBeLessThanOrEqual(0.005);
    while (easeEmphasis(e, arcs, undefined));
    expect(e.byKey.get('C:\\r\\a')!).toBeLessThanOrEqual(0.005);
    expect(e.dim).toBeLessThanOrEqual(0.005);
  });
});
