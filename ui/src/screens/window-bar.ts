// The bar at the top of the window: back to the drives, the crumbs of the
// folder shown, choosing a folder, the switch between the two measures,
// rescan, and the window's own controls and resize handles. What each
// button does is the page's (BarActions); the bar shows and forwards.

import type { WirePath } from '../contract/text-kinds';
import type { Measure } from '../contract/protocol';
import { byId, ignore } from '../dom/dom';
import { CHEVRON_LEFT, glyph, WIN_CLOSE, WIN_MAX, WIN_MIN } from '../dom/icons';
import { appWindow, inBrowser, markDragRegion, type ResizeDirection } from '../host/bridge';
import { displayPath, ownText } from '../model/display';
import { crumbDelay } from '../model/entrance';
import { MEASURES } from '../model/measure';
import * as paths from '../model/paths';
import { pathStyle, state } from '../model/state';
import { texts } from '../texts/locale';

/** What the bar's buttons ask of the page. */
export interface BarActions {
  back(): void;
  rescan(): void;
  chooseFolder(): void;
  setMeasure(measure: Measure): void;
  openFolder(path: WirePath): void;
  /** The window was maximised or restored: the chart fits itself again. */
  resized(): void;
}

/** Which of the bar's controls the screen shown has. */
export function showBarFor(screen: 'drives' | 'scan' | 'chart'): void {
  byId('btn-back').hidden = screen === 'drives';
  byId('btn-rescan').hidden = screen !== 'chart';
  // The measure belongs to a result: there is nothing to measure before one.
  byId('measure').hidden = screen !== 'chart';
  byId('crumbs').style.display = screen === 'chart' ? '' : 'none';
}

/** Rescanning a result read from a scan file stays visible but inert, saying why. */
export function showImported(imported: boolean): void {
  const rescan = byId('btn-rescan');
  if (imported) {
    rescan.setAttribute('aria-disabled', 'true');
    rescan.title = texts.importedNote;
  } else {
    rescan.removeAttribute('aria-disabled');
    rescan.removeAttribute('title');
  }
}

/** Shows which measure is chosen on the switch. */
export function showMeasure(): void {
  for (const b of byId('measure').querySelectorAll<HTMLButtonElement>('[data-measure]')) {
    b.setAttribute('aria-pressed', String(b.dataset.measure === state.measure));
  }
}

function span(className: string, text: string): HTMLSpanElement {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
}

/** The crumbs from the scan root to the folder shown; each opens its folder. */
export function renderCrumbs(actions: BarActions): void {
  const nav = byId('crumbs');
  nav.replaceChildren();
  const trail = paths.crumbTrail(state.scanRoot, state.currentPath, state.currentDrive, pathStyle);
  trail.forEach((crumb, k) => {
    if (k > 0) nav.append(span('crumb-sep', '/'));
    const b = document.createElement('button');
    b.type = 'button';
    b.className = k === trail.length - 1 ? 'crumb is-last' : 'crumb';
    b.textContent = ownText(crumb.label);
    b.title = displayPath(crumb.path, paths.separatorOf(pathStyle));
    b.style.animationDelay = `${crumbDelay(k)}ms`;
    b.addEventListener('click', () => actions.openFolder(crumb.path));
    nav.append(b);
  });
}

async function syncMaximized(actions: BarActions): Promise<void> {
  try {
    const max = await appWindow.isMaximized();
    document.body.classList.toggle('is-max', max === true);
  } catch {
    return;
  }
  actions.resized();
}

function attachWindowControls(): void {
  byId('win-min').addEventListener('click', () => appWindow.minimize().catch(ignore));
  byId('win-max').addEventListener('click', () => appWindow.toggleMaximize().catch(ignore));
  byId('win-close').addEventListener('click', () => appWindow.close().catch(ignore));
  for (const handle of document.querySelectorAll<HTMLElement>('.rz')) {
    handle.addEventListener('mousedown', (ev) => {
      if (ev.button !== 0) return;
      ev.preventDefault();
      appWindow.startResizeDragging(handle.dataset.rz as ResizeDirection).catch(ignore);
    });
  }
}

/** Wires the bar's buttons; once, at start-up. */
export function attachBar(actions: BarActions): void {
  // In a browser tab there is no window of the app's own to move, size or close.
  document.body.classList.toggle('in-browser', inBrowser());
  byId('btn-back').addEventListener('click', () => actions.back());
  byId('btn-rescan').addEventListener('click', () => actions.rescan());
  byId('btn-folder').addEventListener('click', () => actions.chooseFolder());
  for (const b of byId('measure').querySelectorAll<HTMLButtonElement>('[data-measure]')) {
    const measure = MEASURES.find((m) => m === b.dataset.measure);
    if (measure) b.addEventListener('click', () => actions.setMeasure(measure));
  }
  showMeasure();
  appWindow.onResized(() => void syncMaximized(actions)).catch(ignore);
  void syncMaximized(actions);
  attachWindowControls();
}

/** The bar's glyphs, and the bar as the window's drag region. */
export function finishBar(): void {
  byId('btn-back').append(glyph(CHEVRON_LEFT));
  byId('win-min').append(glyph(WIN_MIN));
  byId('win-max').append(glyph(WIN_MAX));
  byId('win-close').append(glyph(WIN_CLOSE));
}

export function markBarDraggable(): void {
  const bar = document.querySelector('header.bar');
  if (bar) markDragRegion(bar);
}
