// Page side of the frame benchmark: the heaviest view the layout can meet,
// animated through a transition with a hand-driven clock, timing each frame.

import { layoutView } from '../src/chart/layout';
import { SunburstChart } from '../src/chart/sunburst';
import { largestView, realisticView } from '../tests/fixtures/views';

export interface BenchResult {
  sectors: number;
  rings: number;
  drawn: number;
  frames: number;
  /** Median of step + paint over the frames of each round, milliseconds. */
  medians: number[];
  /** The same with the canvas flushed (rasterised) after every frame. */
  flushedMedians: number[];
}

function stats(xs: number[]): { median: number } {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)]! };
}

function run(width: number, height: number, frames: number, rounds: number): BenchResult {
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
  });
  chart.setBaseHue(76);
  const ctx = canvas.getContext('2d')!;
  const view = largestView();

  const measure = (flush: boolean): number[] => {
    // Start from another picture so that every frame moves every sector.
    chart.clear();
    chart.setData(realisticView('D:\\big'));
    frame(now + 2000);
    const t0 = now;
    chart.setData(view);
    const times: number[] = [];
    for (let i = 0; i < frames; i++) {
      const at = t0 + (i * 840) / frames; // spread the frames over the whole transition
      const start = performance.now();
      frame(at);
      if (flush) ctx.getImageData(0, 0, 1, 1);
      times.push(performance.now() - start);
    }
    return times;
  };

  measure(false); // warm-up: JIT and caches
  const medians: number[] = [];
  const flushedMedians: number[] = [];
  // Rounds alternate, so that load from other processes hits both kinds alike.
  for (let r = 0; r < rounds; r++) {
    medians.push(stats(measure(false)).median);
    flushedMedians.push(stats(measure(true)).median);
  }
  const { arcs, ringR } = layoutView(view, width, height, 76);
  const drawn = arcs.filter((a) => (a.a1 - a.a0) * a.r1 >= 2.2).length;
  return {
    sectors: arcs.length,
    rings: ringR.length - 1,
    drawn,
    frames,
    medians,
    flushedMedians,
  };
}

(window as unknown as { runBench: typeof run }).runBench = run;
document.documentElement.dataset.ready = '1';
