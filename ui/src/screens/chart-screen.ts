// The chart screen's chart: the sunburst of the folder shown, the label in
// its centre, and the tooltip beside the pointer. What a click on a sector
// or on the centre does is the page's (ChartActions).
//
// Every name is put into the document as text, never as markup.

import type { ViewNode } from '../contract/protocol';
import type { ChartArc } from '../chart/layout';
import { SunburstChart } from '../chart/sunburst';
import { byId } from '../dom/dom';
import { ownText, type DisplayText } from '../model/display';
import { formatSize } from '../model/format';
import { folderLabel, state } from '../model/state';
import { tooltipPosition, tooltipSub } from '../model/tooltip';
import { formatCount, shareSuffix, texts } from '../texts/locale';

/** What the chart asks of the page. */
export interface ChartActions {
  /** A sector was clicked (never the merged one). */
  clickArc(arc: ChartArc): void;
  /** The centre was clicked: one level up. */
  goUp(): void;
}

export class ChartScreen {
  private readonly chart: SunburstChart;
  private hintShown = true;

  constructor(actions: ChartActions) {
    const canvas = byId<HTMLCanvasElement>('canvas');
    this.chart = new SunburstChart(canvas);
    // Pointer events come before the mouse events the chart picks sectors
    // on, so the page knows the pointer is on the chart when the hover arrives.
    canvas.addEventListener('pointermove', (ev) => {
      state.lastPointer = { x: ev.clientX, y: ev.clientY };
      state.pointerOnChart = true;
      if (!byId('tooltip').hidden) this.placeTooltip();
    });
    canvas.addEventListener('pointerleave', () => {
      state.pointerOnChart = false;
      this.hideTooltip();
    });
    this.chart.onHover = (arc) => this.onHover(arc);
    this.chart.onClick = (arc) => {
      if (arc.path !== '') actions.clickArc(arc);
    };
    this.chart.onCenter = () => actions.goUp();
  }

  /** Follows the size of the canvas's box from now on. */
  observeSize(): void {
    const wrap = byId('canvas').parentElement;
    if (wrap) new ResizeObserver(() => this.chart.resize()).observe(wrap);
  }

  resize(): void {
    this.chart.resize();
  }

  /** The canvas has a size only once its screen shows: the chart fits it a frame later. */
  resizeSoon(): void {
    requestAnimationFrame(() => this.chart.resize());
  }

  clear(): void {
    this.chart.clear();
  }

  setBaseHue(hue: number): void {
    this.chart.setBaseHue(hue);
  }

  /** Emphasises a top-ring sector by its key, or none (null). */
  highlight(key: string | null): void {
    this.chart.highlight(key);
  }

  /** Draws a folder's view, with the folder in the centre label. */
  show(view: ViewNode): void {
    this.chart.setData(view);
    // The sector under a pointer that stayed put is another one now; the next
    // movement picks it.
    this.chart.highlight(null);
  }

  /** Hides the tooltip; it never outlives the pointer's stay on the chart. */
  hideTooltip(): void {
    byId('tooltip').hidden = true;
  }

  /** Puts an item into the centre label, or the folder shown back (null). */
  setCenterLabel(item: { name: DisplayText; size: number } | null): void {
    if (item) {
      byId('c-size').textContent = formatSize(item.size);
      byId('c-name').textContent = ownText(item.name);
    } else if (state.currentView) {
      byId('c-size').textContent = formatSize(state.currentView.size);
      byId('c-name').textContent = ownText(folderLabel(state.currentPath));
    }
  }

  private placeTooltip(): void {
    const tip = byId('tooltip');
    const box = tip.getBoundingClientRect();
    const { x, y } = tooltipPosition(
      state.lastPointer,
      { w: box.width, h: box.height },
      { w: window.innerWidth, h: window.innerHeight },
    );
    tip.style.left = `${x}px`;
    tip.style.top = `${y}px`;
  }

  private onHover(arc: ChartArc | null): void {
    const tip = byId('tooltip');
    const view = state.currentView;
    if (!arc || !view) {
      tip.hidden = true;
      this.setCenterLabel(null);
      return;
    }
    this.setCenterLabel({ name: arc.name, size: arc.size });
    // Emphasis from the list (the pointer is over a row) shows in the centre
    // label and the sector only: the tooltip belongs beside the pointer on the chart.
    if (!state.pointerOnChart) {
      tip.hidden = true;
      return;
    }
    const name = document.createElement('div');
    name.className = 'tip-name';
    name.textContent = arc.path === '' ? texts.smallerObjects(formatCount(arc.merged)) : ownText(arc.name);
    const sub = document.createElement('div');
    sub.className = 'tip-sub';
    sub.textContent = tooltipSub(arc.size, view.size, shareSuffix);
    tip.replaceChildren(name, sub);
    tip.hidden = false;
    this.placeTooltip();
    if (this.hintShown) {
      this.hintShown = false;
      byId('chart-hint').style.opacity = '0';
    }
  }
}
