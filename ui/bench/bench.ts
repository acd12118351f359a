// Page side of the frame benchmark: the heaviest view the layout can meet,
// animated through a transition with a hand-driven clock, timing each frame,
// beside a floor drawn in the same run: the same sectors filled in one colour
// without outlines, which is what their pixels alone cost. Hover changes are
// timed on the settled view.

import { finalGeometry, isDrawn, type ArcGeometry } from '../src/chart/geometry';
import { layoutView, type ChartArc } from '../src/chart/layout';
import { SunburstChart } from '../src/chart/sunburst';
import { geometryAt, startTransition } from '../src/chart/transition';
import { largestView, realisticView } from '../tests/fixtures/views';

/** Per round, the median frame of each kind, milliseconds. */
export interface BenchRounds {
  /** Step + paint of a transition frame, not rasterised. */
  paint: number[];
  /** The same with the canvas rasterised after every frame: the full frame. */
  frame: number[];
  /** Floor: every drawn sector of the same frames as one path, one colour, no outline, rasterised. */
  floorOnePath: number[];
  /** Floor: the same sectors filled one by one in one colour, rasterised. */
  floorBySector: number[];
  /** Frames of a hover change between two neighbours of the top ring, rasterised: median and mean. */
  hoverTop: number[];
  hoverTopMean: number[];
  /** The same between two neighbours of the outermost ring. */
  hoverOuter: number[];
  hoverOuterMean: number[];
}

export interface BenchResult extends BenchRounds {
  sectors: number;
  rings: number;
  drawn: number;
  frames: number;
  hoverFrames: number;
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}
const mean = (xs: number[]): number => xs.reduce((a, b) => a + b, 0) / xs.length;

function run(width: number, height: number, frames: number, rounds: number, layers = true): BenchResult {
  const canvas = document.createElement('canvas');
  canvas.style.cssText = `display:block;width:${width}px;height:${height}px`;
  document.body.replaceChildren(canvas);
  let now = 0;
  // The benchmark runs the one pending frame itself, at the time it chooses.
  let pending: (() => void) | null = null;
  const frame = (at: number) => {
    now = at;
    const run = pending;
    pending = null;
    run?.();
  };
  const chart = new SunburstChart(canvas, {
    now: () => now,
    requestFrame: (cb) => {
      pending = cb;
      return 1;
    },
    cancelFrame: () => {
      pending = null;
    },
    ...(layers ? {} : { createLayer: () => null }),
  });
  chart.setBaseHue(76);
  const ctx = canvas.getContext('2d')!;
  const view = largestView();
  const startView = realisticView('D:\\big');
  const flush = () => ctx.getImageData(0, 0, 1, 1);
  const frameTimes = (t0: number) => Array.from({ length: frames }, (_, i) => t0 + (i * 840) / frames);

  // The transition as the chart runs it, so the floor fills the very sectors of each frame.
  const before = layoutView(startView, width, height, 76);
  const after = layoutView(view, width, height, 76);
  const transition = startTransition(
    { arcs: before.arcs, geometry: new Map(before.arcs.map((a) => [a.key, finalGeometry(a)])) },
    after.arcs,
    after.ringR[0]!,
    0,
  );
  const floorFrames: ArcGeometry[][] = frameTimes(0).map((at) => {
    const { geometry } = geometryAt(transition, at);
    return [...geometry.values()].filter((g) => isDrawn(g));
  });

  /**
   * Times every frame of a transition; `alongside` runs after each (untimed
   * for the chart), so that what it times meets the same load as that frame.
   */
  const transitionFrames = (rasterise: boolean, alongside?: (frame: number) => void): number[] => {
    // Start from another picture so that every frame moves every sector.
    chart.clear();
    chart.setData(startView);
    frame(now + 2000);
    const t0 = now;
    chart.setData(view);
    return frameTimes(t0).map((at, i) => {
      const start = performance.now();
      frame(at);
      if (rasterise) flush();
      const took = performance.now() - start;
      alongside?.(i);
      return took;
    });
  };

  const clear = () => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.restore();
  };
  const sectorPath = (g: ArcGeometry, move: boolean) => {
    // The chart's own inset outline of a sector.
    const ri = g.r0 + 0.5;
    const ro = Math.max(ri + 0.6, g.r1 - 0.5);
    const gap = Math.min(0.22 * (g.a1 - g.a0), 0.7 / Math.max(ro, 1));
    const s = g.a0 + gap;
    const e = Math.max(s, g.a1 - gap);
    if (move) ctx.moveTo(ro * Math.cos(s), ro * Math.sin(s));
    ctx.arc(0, 0, ro, s, e, false);
    ctx.arc(0, 0, ri, e, s, true);
    ctx.closePath();
  };
  /** Fills the sectors of transition frame i as the floor, rasterised; returns the time taken. */
  const floor = (i: number, onePath: boolean): number => {
    const sectors = floorFrames[i]!;
    const start = performance.now();
    clear();
    ctx.save();
    ctx.translate(width / 2, height / 2);
    ctx.fillStyle = 'hsl(76, 57%, 53%)';
    if (onePath) {
      ctx.beginPath();
      for (const g of sectors) sectorPath(g, true);
      ctx.fill();
    } else {
      for (const g of sectors) {
        ctx.beginPath();
        sectorPath(g, false);
        ctx.fill();
      }
    }
    ctx.restore();
    flush();
    return performance.now() - start;
  };

  // Two neighbours on a ring, by layout order.
  const pair = (depth: number): [ChartArc, ChartArc] => {
    const ring = after.arcs.filter((a) => a.depth === depth && (a.a1 - a.a0) * a.r1 >= 2.2);
    return [ring[0]!, ring[1]!];
  };
  const settle = () => {
    while (pending) frame(now + 16);
  };
  let hoverFrames = 0;
  /** The frames of a hover change from a to b and back, the view settled and a hovered first. */
  const hover = ([a, b]: [ChartArc, ChartArc]): number[] => {
    chart.clear();
    chart.setData(view);
    settle();
    chart.setHover(a);
    settle();
    const times: number[] = [];
    for (const to of [b, a]) {
      chart.setHover(to);
      let n = 0;
      while (pending) {
        const start = performance.now();
        frame(now + 16);
        flush();
        times.push(performance.now() - start);
        n++;
      }
      hoverFrames = n;
    }
    return times;
  };

  // The full frame and both floors of each frame are timed one right after
  // the other, so that a burst of load from elsewhere hits all three alike.
  const framesBesideFloors = () => {
    const onePath: number[] = [];
    const bySector: number[] = [];
    const full = transitionFrames(true, (i) => {
      onePath.push(floor(i, true));
      bySector.push(floor(i, false));
    });
    return { full, onePath, bySector };
  };

  transitionFrames(false); // warm-up: JIT and caches
  framesBesideFloors();
  hover(pair(1));
  const r: BenchRounds = {
    paint: [],
    frame: [],
    floorOnePath: [],
    floorBySector: [],
    hoverTop: [],
    hoverTopMean: [],
    hoverOuter: [],
    hoverOuterMean: [],
  };
  // Every kind runs in every round, so load from other processes hits all alike.
  for (let i = 0; i < rounds; i++) {
    r.paint.push(median(transitionFrames(false)));
    const { full, onePath, bySector } = framesBesideFloors();
    r.frame.push(median(full));
    r.floorOnePath.push(median(onePath));
    r.floorBySector.push(median(bySector));
    const top = hover(pair(1));
    r.hoverTop.push(median(top));
    r.hoverTopMean.push(mean(top));
    const outer = hover(pair(after.ringR.length - 1));
    r.hoverOuter.push(median(outer));
    r.hoverOuterMean.push(mean(outer));
  }
  return {
    ...r,
    sectors: after.arcs.length,
    rings: after.ringR.length - 1,
    drawn: after.arcs.filter((a) => (a.a1 - a.a0) * a.r1 >= 2.2).length,
    frames,
    hoverFrames,
  };
}

(window as unknown as { runBench: typeof run }).runBench = run;
document.documentElement.dataset.ready = '1';
