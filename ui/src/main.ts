// Page entry point: texts first, then the chart on its canvas, re-measured
// whenever its container changes size. The screens come later.

import './style.css';
import { applyTexts } from './apply-texts';
import { SunburstChart } from './chart/sunburst';

applyTexts();

const canvas = document.getElementById('canvas');
if (canvas instanceof HTMLCanvasElement) {
  const chart = new SunburstChart(canvas);
  const wrap = canvas.parentElement;
  if (wrap) new ResizeObserver(() => chart.resize()).observe(wrap);
}
