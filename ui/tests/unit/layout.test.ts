import { describe, expect, it } from 'vitest';
import { arcColor, hueAt } from '../../src/chart/colour';
import { FULL_TURN, START_ANGLE } from '../../src/chart/constants';
import { depthFill, layoutView, ringCount, ringRadii, type ChartArc } from '../../src/chart/layout';
import type { ViewNode } from '../../src/contract/protocol';
import { file, folder, merged } from '../fixtures/views';

const round2 = (xs: number[]) => xs.map((x) => Math.round(x * 100) / 100);
const byKey = (arcs: ChartArc[], key: string) => {
  const arc = arcs.find((a) => a.key === key);
  if (!arc) throw new Error(`no arc ${key}`);
  return arc;
};

/** A view of 1000 bytes whose depths 1..4 hold 100 %, 60 %, 30 % and 10 %. */
function fillView(): ViewNode {
  return folder('C:\\v', [
    folder('C:\\v\\a', [folder('C:\\v\\a\\b', [folder('C:\\v\\a\\b\\c', [file('C:\\v\\a\\b\\c\\d', 100)], 300)], 600)], 1000),
  ]);
}

/** Any base hue, for tests about geometry only. */
const HUE = 150;

describe('depthFill and ringCount', () => {
  it('sums each depth as a share of the view', () => {
    expect(depthFill(fillView())).toEqual([1, 0.6, 0.3, 0.1, 0, 0]);
  });

  it('treats an empty view as size 1 and ignores depths beyond six', () => {
    let deep: ViewNode = file('/x/1/2/3/4/5/6/7', 1);
    for (let i = 7; i >= 1; i--) deep = folder(`/x${'/n'.repeat(i)}`, [deep]);
    expect(depthFill(folder('/x', [deep], 0))).toEqual([1, 1, 1, 1, 1, 1]);
  });

  it.each([
    [[1, 0.6, 0.3, 0.1], 3],
    [[0.5, 0.08, 0.2], 3], // a thin ring does not stop a fuller one below it
    [[0.05], 1],
    [[], 1],
    [[1, 1, 1, 1, 1, 0.12], 6],
    [[1, 1, 1, 1, 1, 0.1199], 5],
  ])('ringCount(%j) is %i', (fill, rings) => {
    expect(ringCount(fill)).toBe(rings);
  });
});

describe('ring radii', () => {
  it('share the room between the disc and the edge by ring weight and fill', () => {
    const { ringR } = layoutView(fillView(), 800, 600, HUE);
    expect(round2(ringR)).toEqual([63.8, 168.05, 240.57, 290.0]);
  });

  it('keep a usable minimum on a canvas that measures nothing', () => {
    const ringR = ringRadii(0, 0, [1], 1);
    expect(ringR).toEqual([62, 102]);
    const { ringR: three } = layoutView(fillView(), 0, 0, HUE);
    expect(three[0]).toBe(62);
    expect(three[3]).toBeCloseTo(102, 10);
  });

  it('give a view without children no sectors and one ring', () => {
    const { arcs, ringR } = layoutView(folder('C:\\empty', [], 0), 800, 600, HUE);
    expect(arcs).toEqual([]);
    expect(round2(ringR)).toEqual([63.8, 290.0]);
  });
});

describe('sectors', () => {
  it('come parents first, siblings in view order, each spanning its share of the parent', () => {
    const view = folder('C:\\r', [
      folder('C:\\r\\a', [file('C:\\r\\a\\x', 300), file('C:\\r\\a\\y', 100)]),
      file('C:\\r\\b', 400),
      merged(200, 7),
    ]);
    const { arcs, ringR } = layoutView(view, 800, 600, HUE);
    expect(arcs.map((a) => a.key)).toEqual(['C:\\r\\a', 'C:\\r\\a\\x', 'C:\\r\\a\\y', 'C:\\r\\b', 'root/~rest2']);
    const [a, x, y, b, rest] = arcs as [ChartArc, ChartArc, ChartArc, ChartArc, ChartArc];
    expect(a.a0).toBe(START_ANGLE);
    expect(a.a1).toBeCloseTo(START_ANGLE + 0.4 * FULL_TURN, 12);
    expect(x.a0).toBe(a.a0);
    expect(x.a1).toBeCloseTo(a.a0 + 0.75 * (a.a1 - a.a0), 12);
    expect(y.a1).toBeCloseTo(a.a1, 12);
    expect(b.a0).toBeCloseTo(a.a1, 12);
    expect(rest.a1).toBeCloseTo(START_ANGLE + FULL_TURN, 12);
    expect([a.depth, x.depth, b.depth]).toEqual([1, 2, 1]);
    expect([a.parentKey, x.parentKey]).toEqual([null, 'C:\\r\\a']);
    expect([a.r0, a.r1, x.r0, x.r1]).toEqual([ringR[0], ringR[1], ringR[1], ringR[2]]);
    expect(rest).toMatchObject({ gray: true, merged: 7, name: '', path: '', dir: false, size: 200 });
    expect(a).toMatchObject({ gray: false, name: 'a', dir: true, sat: 57, light: 53 });
    expect(x).toMatchObject({ sat: 54, light: 59 });
  });

  it('saturation and lightness fall and rise with depth, lightness capped at 82', () => {
    let node: ViewNode = file('/a/b/c/d/e/f', 10);
    for (const p of ['/a/b/c/d/e', '/a/b/c/d', '/a/b/c', '/a/b', '/a']) node = folder(p, [node]);
    const { arcs } = layoutView(folder('/', [node]), 800, 600, HUE);
    expect(arcs.map((a) => [a.depth, a.sat, a.light])).toEqual([
      [1, 57, 53], [2, 54, 59], [3, 51, 65], [4, 48, 71], [5, 45, 77], [6, 42, 82],
    ]);
  });

  it('keys merged entries by their parent and index', () => {
    const view = folder('C:\\', [
      folder('C:\\Users', [file('C:\\Users\\a', 50), file('C:\\Users\\b', 20), file('C:\\Users\\c', 10), merged(5, 9)]),
      file('C:\\f1', 40), file('C:\\f2', 30), file('C:\\f3', 20), file('C:\\f4', 10),
      merged(6, 30),
    ]);
    const keys = layoutView(view, 800, 600, HUE).arcs.map((a) => a.key);
    expect(keys).toContain('root/~rest5');
    expect(keys).toContain('C:\\Users/~rest3');
  });

  it('lays out a child holding exactly 0.15 % of the view but not its children', () => {
    const view = folder('C:\\v', [
      // Fills ring 2, so that depth 2 is shown at all.
      folder('C:\\v\\big', [file('C:\\v\\big\\f', 996_999)]),
      folder('C:\\v\\above', [file('C:\\v\\above\\in', 1501)]),
      folder('C:\\v\\at', [file('C:\\v\\at\\in', 1500)]), // exactly 0.15 % of 1,000,000
    ]);
    expect(view.size).toBe(1_000_000);
    const keys = layoutView(view, 800, 600, HUE).arcs.map((a) => a.key);
    expect(keys).toContain('C:\\v\\at');
    expect(keys).not.toContain('C:\\v\\at\\in');
    expect(keys).toContain('C:\\v\\above\\in');
  });

  it('gives children of zero size sectors of zero angle', () => {
    const { arcs } = layoutView(folder('/z', [file('/z/a', 0), file('/z/b', 0)], 0), 800, 600, HUE);
    expect(arcs).toHaveLength(2);
    for (const a of arcs) expect(a.a1 - a.a0).toBe(0);
  });

  it('stops at the last shown ring', () => {
    // Depth 2 holds 10 %: one ring only, so no sector of depth 2.
    const view = folder('/r', [folder('/r/a', [file('/r/a/x', 10)], 100)]);
    const { arcs, ringR } = layoutView(view, 800, 600, HUE);
    expect(arcs.map((a) => a.key)).toEqual(['/r/a']);
    expect(ringR).toHaveLength(2);
  });
});

describe('hues', () => {
  it('follow the angle on the top ring and split the band below a narrow sector', () => {
    const hue = 76;
    const view = folder('D:\\', [
      folder('D:\\a', [file('D:\\a\\x', 300), file('D:\\a\\y', 100)]), // 40 % from 12 o'clock
      file('D:\\b', 100),
      file('D:\\c', 500),
    ]);
    const { arcs } = layoutView(view, 800, 600, hue);
    expect(byKey(arcs, 'D:\\a').hue).toBeCloseTo(46, 10);
    expect(byKey(arcs, 'D:\\a\\x').hue).toBeCloseTo(39.5, 10);
    expect(byKey(arcs, 'D:\\a\\y').hue).toBeCloseTo(65.5, 10);
  });

  it('at base hue 76 are 51 at 3 o\'clock and 76 at 6 o\'clock', () => {
    const hue = 76;
    // Quarter at 3 o'clock is centred on 25 %: sectors 20 % | 10 % | 40 % | 30 %.
    const view = folder('/h', [file('/h/a', 20), file('/h/b', 10), file('/h/c', 40), file('/h/d', 30)]);
    const { arcs } = layoutView(view, 800, 600, hue);
    expect(byKey(arcs, '/h/b').hue).toBeCloseTo(51, 10);
    expect(byKey(arcs, '/h/c').hue).toBeCloseTo(76, 10);
  });

  it('below a wide sector take the angle again, below a child of a wide one a band of 52 degrees', () => {
    const hue = 100;
    // "w" covers 80 % (wide): its children hue by angle. "w/n" covers 40 % of the
    // turn (narrow, its parent wide): its children split [hue - 26, hue + 26].
    const view = folder('/r', [
      folder('/r/w', [
        folder('/r/w/n', [file('/r/w/n/p', 1), file('/r/w/n/q', 1)]),
        file('/r/w/m', 2),
      ]),
      file('/r/s', 1),
    ]);
    const { arcs } = layoutView(view, 800, 600, hue);
    const n = byKey(arcs, '/r/w/n');
    expect(n.hue).toBeCloseTo(hueAt(0.2, hue), 10);
    expect(byKey(arcs, '/r/w/m').hue).toBeCloseTo(hueAt(0.6, hue), 10);
    expect(byKey(arcs, '/r/w/n/p').hue).toBeCloseTo(n.hue - 13, 10);
    expect(byKey(arcs, '/r/w/n/q').hue).toBeCloseTo(n.hue + 13, 10);
  });

  it('hueAt spreads 100 degrees around the base hue and wraps below 0', () => {
    expect(hueAt(0, 76)).toBe(26);
    expect(hueAt(0.5, 76)).toBe(76);
    expect(hueAt(0.99, 76)).toBeCloseTo(125, 10);
    expect(hueAt(0, 10)).toBe(320);
  });
});

describe('arcColor', () => {
  const arc = { hue: 46, sat: 57, light: 53, gray: false };
  it.each([
    [arc, 0, 1, 'hsla(46, 57%, 53%, 1)'],
    [arc, 9, 0.55, 'hsla(46, 57%, 62%, 0.55)'],
    [{ ...arc, hue: 39.5 }, 0, 1e-7, 'hsla(39.5, 57%, 53%, 0.0000001)'],
    [{ ...arc, gray: true }, 0, 1, 'hsla(200, 14%, 72%, 0.3)'],
    [{ ...arc, gray: true }, 9, 0.5, 'hsla(200, 14%, 81%, 0.15)'],
  ])('%j with offset %d and alpha %d', (a, offset, alpha, css) => {
    expect(arcColor(a, 200, offset, alpha)).toBe(css);
  });

  it('defaults to no offset and full opacity, and greys with the base hue given', () => {
    expect(arcColor(arc, 76)).toBe('hsla(46, 57%, 53%, 1)');
    const gray = { ...arc, gray: true };
    expect(arcColor(gray, 76)).toBe('hsla(76, 14%, 72%, 0.3)');
    expect(arcColor(gray, 282)).toBe('hsla(282, 14%, 72%, 0.3)');
  });
});
