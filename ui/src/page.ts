// The page's frame: the three screens and the bar, the drive cards, starting
// and following a scan, loading views and moving between folders, the window
// controls, the switch between file sizes and sizes on disk, opening a scan
// file, and the tooltip and centre label. Every name, label and
// path is put into the document as text, never as markup, and a path is shown
// only through its display form (display.ts); the wire form is what goes back
// to the core.

import { appWindow, dialog, inBrowser, invoke, listen, markDragRegion, type ResizeDirection } from './bridge';
import { applyTexts } from './apply-texts';
import type { ChartArc } from './chart/layout';
import { SunburstChart } from './chart/sunburst';
import { displayPath, ownText, visibleControls, visibleNames, type DisplayText, type WirePath } from './display';
import { byId, ignore, showToast } from './dom';
import { formatSize } from './format';
import { CHEVRON_LEFT, DISK_ICON, glyph, REMOVABLE_ICON, WIN_CLOSE, WIN_MAX, WIN_MIN } from './icons';
import { formatCount, mapError, mapScanFileError, shareSuffix, texts } from './locale';
import { MEASURES, scanTotal, viewArgs } from './measure';
import {
  accentHueFor,
  accentTokens,
  crumbDelay,
  DEFAULT_HUE,
  driveCardLook,
  scanSeconds,
  tiltProps,
  tooltipPosition,
  tooltipSub,
} from './page-logic';
import { attachPanel, closeMergedList, MERGED_PAGE, mergedListOpen, renderPanel, rereadMergedList } from './panel';
import * as paths from './paths';
import { scanFileFilters } from './scan-file';
import { attachShellBackdrop } from './shell-backdrop';
import { pathStyle, state } from './state';
import {
  SCAN_DONE_EVENT,
  SCAN_PROGRESS_EVENT,
  type DriveInfo,
  type Measure,
  type ScanDone,
  type ScanProgress,
  type ViewNode,
} from './protocol';

type ScreenName = 'drives' | 'scan' | 'chart';

let chart: SunburstChart;
let backdrop: { accentChanged: () => void } = { accentChanged: () => {} };
let hintShown = true;

/** Hides the chart's tooltip; it never outlives the pointer's stay on the chart. */
function hideTooltip(): void {
  byId('tooltip').hidden = true;
}

function showScreen(name: ScreenName): void {
  // Whatever the tooltip described belongs to the screen being left.
  hideTooltip();
  byId('view-drives').hidden = name !== 'drives';
  byId('view-scan').hidden = name !== 'scan';
  byId('view-chart').hidden = name !== 'chart';
  byId('btn-back').hidden = name === 'drives';
  byId('btn-rescan').hidden = name !== 'chart';
  // The measure belongs to a result: there is nothing to measure before one.
  byId('measure').hidden = name !== 'chart';
  byId('crumbs').style.display = name === 'chart' ? '' : 'none';
  // The canvas has a size only once its screen shows.
  if (name === 'chart') requestAnimationFrame(() => chart.resize());
}

function applyAccent(hue: number): void {
  chart.setBaseHue(hue);
  const root = document.documentElement.style;
  for (const [name, value] of Object.entries(accentTokens(hue))) root.setProperty(name, value);
  backdrop.accentChanged();
}

function attachTilt(card: HTMLElement): void {
  card.addEventListener('pointermove', (ev) => {
    const box = card.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    const props = tiltProps((ev.clientX - box.left) / box.width, (ev.clientY - box.top) / box.height);
    for (const [name, value] of Object.entries(props)) card.style.setProperty(name, value);
  });
  card.addEventListener('pointerleave', () => {
    // The glow stays where the pointer left it; only the tilt settles back.
    card.style.removeProperty('--rx');
    card.style.removeProperty('--ry');
  });
}

function span(className: string, text?: string): HTMLSpanElement {
  const s = document.createElement('span');
  s.className = className;
  if (text !== undefined) s.textContent = text;
  return s;
}

function statLine(label: string, value: string): HTMLSpanElement {
  const s = document.createElement('span');
  const b = document.createElement('b');
  b.textContent = value;
  s.append(`${label} `, b);
  return s;
}

function driveCard(drive: DriveInfo, index: number): HTMLButtonElement {
  const look = driveCardLook(drive, index);
  const card = document.createElement('button');
  card.type = 'button';
  card.className = 'drive';
  for (const [name, value] of Object.entries(look.props)) card.style.setProperty(name, value);
  card.style.animationDelay = `${look.delay}ms`;

  const top = span('drive-top');
  const ico = span('drive-ico');
  ico.append(glyph(drive.removable ? REMOVABLE_ICON : DISK_ICON));
  const name = span('drive-name');
  const label = drive.label !== '' ? ownText(visibleControls(drive.label)) : drive.removable ? texts.removable : texts.localDisk;
  name.append(span('drive-letter', ownText(paths.driveShortName(drive, pathStyle))), ' ', span('drive-label', label));
  top.append(ico, name);

  const bar = span('drive-bar');
  const fill = span('drive-fill');
  bar.append(fill);

  const stats = span('drive-stats');
  stats.append(statLine(texts.used, formatSize(look.used)), statLine(texts.free, formatSize(drive.free)));

  card.append(top, bar, stats);
  attachTilt(card);
  card.addEventListener('click', () => void startScan(drive.path));
  // One frame later, so that the width change runs as a transition from 0.
  requestAnimationFrame(() => {
    fill.style.width = `${look.percent}%`;
    if (look.warn) fill.classList.add('warn');
  });
  return card;
}

async function loadDrives(): Promise<void> {
  let drives: DriveInfo[];
  try {
    drives = await invoke('list_drives');
  } catch {
    return; // the previous cards and screen stay
  }
  state.driveList = drives;
  const grid = byId('drives');
  grid.replaceChildren(...drives.map((d, i) => driveCard(d, i)));
  applyAccent(DEFAULT_HUE);
  showScreen('drives');
}

/**
 * Shows the scanning screen for a new scan of `path` (a folder, or a scan
 * file being read) and returns the number its events will carry.
 */
function beginScan(path: WirePath, importing: boolean): number {
  state.scanRoot = path;
  state.currentPath = path;
  // A scan file's result lies on no drive of this computer.
  const index = importing ? -1 : paths.driveIndexFor(state.driveList, path, pathStyle);
  state.currentDrive = index >= 0 ? state.driveList[index]! : null;
  applyAccent(accentHueFor(path, index));
  chart.clear();
  state.scanning = true;
  state.importing = importing;
  byId('scan-bytes').textContent = '0 B';
  byId('scan-counts').textContent = texts.counts('0', '0');
  byId('scan-path').textContent = displayPath(path, paths.separatorOf(pathStyle));
  showScreen('scan');
  // Every start gets a fresh number, so the events of a scan it replaces
  // (even one of the same folder) are told apart from its own.
  state.scanNumber += 1;
  return state.scanNumber;
}

async function startScan(path: WirePath): Promise<void> {
  const scan = beginScan(path, false);
  try {
    await invoke('start_scan', { path, scan });
  } catch (failure) {
    if (scan !== state.scanNumber) return;
    state.scanning = false;
    showScreen('drives');
    showToast(mapError(String(failure)).text);
  }
}

/**
 * Reads a scan file as if it were scanned: the scanning screen with its
 * counters while it reads, then the result. The command's answer ends it
 * (not a done event), so a failure is told apart from an empty result.
 */
async function openScanFile(file: WirePath): Promise<void> {
  const scan = beginScan(file, true);
  let done: ScanDone;
  try {
    done = await invoke('open_scan_file', { path: file, scan });
  } catch (failure) {
    // Stopped, or replaced by another scan: that one is on screen now.
    if (!state.scanning || scan !== state.scanNumber) return;
    state.scanning = false;
    state.importing = false;
    showScreen('drives');
    showToast(mapScanFileError(String(failure)).text);
    return;
  }
  finishScan({ ...done, scan, imported: true });
}

/** Whether an event belongs to the scan the page follows now. */
function ofCurrentScan(event: { scan?: number }): boolean {
  return state.scanning && event.scan === state.scanNumber;
}

function onProgress(p: ScanProgress): void {
  if (!ofCurrentScan(p)) return;
  byId('scan-bytes').textContent = formatSize(p.bytes);
  byId('scan-counts').textContent = texts.counts(formatCount(p.files), formatCount(p.dirs));
}

function onDone(d: ScanDone): void {
  // A scan replaced by a newer one (a folder picked while it ran) still ends
  // with its own event; that end is not the end of the scan the page now follows.
  // A scan file being read ends with its command's answer instead.
  if (!ofCurrentScan(d) || state.importing) return;
  finishScan(d);
}

/** The end of the scan followed now: the drives again when it was stopped, else its result. */
function finishScan(d: ScanDone): void {
  if (!ofCurrentScan(d)) return;
  state.scanning = false;
  state.importing = false;
  if (d.cancelled) {
    // A scan that failed on its own says why; one the user stopped needs no word.
    if (d.error) showToast(mapError(d.error).text);
    void loadDrives();
    return;
  }
  state.imported = d.imported === true;
  // An imported result is rooted where it was scanned, on the other computer.
  state.scanRoot = d.path;
  state.currentPath = d.path;
  applyImported();
  const total = formatSize(scanTotal(d, state.measure));
  const message = state.imported ? texts.openedScan(total) : texts.scanned(total, scanSeconds(d.ms));
  // A scan that could not read everything must not look complete.
  const unreadable = d.unreadable ?? 0;
  showToast(unreadable > 0 ? `${message} - ${texts.unreadable(formatCount(unreadable))}` : message);
  void loadView(d.path);
}

/** Rescanning a result read from a scan file stays visible but inert, saying why. */
function applyImported(): void {
  const rescan = byId('btn-rescan');
  if (state.imported) {
    rescan.setAttribute('aria-disabled', 'true');
    rescan.title = texts.importedNote;
  } else {
    rescan.removeAttribute('aria-disabled');
    rescan.removeAttribute('title');
  }
}

interface LoadViewOptions {
  /**
   * Keep showing the merged entry's items when the list showed them for this
   * folder (the view read again after a deletion).
   */
  keepMergedList?: boolean;
}

// Each read of a view gets a number; an answer that a later read overtook
// (a quick second switch of the measure, a second click) is dropped.
let viewReads = 0;

async function loadView(path: WirePath, options: LoadViewOptions = {}): Promise<void> {
  const read = ++viewReads;
  let view: ViewNode;
  try {
    view = visibleNames(await invoke('get_view', viewArgs(path, state.measure)));
  } catch (failure) {
    if (read === viewReads) showToast(mapError(String(failure)).text);
    return;
  }
  if (read !== viewReads) return;
  const open = state.mergedList;
  let merged = null;
  if (options.keepMergedList && open && open.path === path) {
    try {
      merged = await rereadMergedList(path, view, Math.max(MERGED_PAGE, open.items.length - 1));
    } catch {
      merged = null; // the folder's own list then
    }
    if (read !== viewReads) return;
  }
  state.currentView = view;
  state.currentPath = path;
  state.mergedList = merged;
  showScreen('chart');
  chart.setData(view);
  // The sector under a pointer that stayed put is another one now; the next
  // movement picks it.
  chart.highlight(null);
  renderPanel();
  renderCrumbs();
  setCenterLabel(null);
}

function crumbLabel(path: WirePath): DisplayText {
  return paths.crumbLabel(path, state.scanRoot, state.currentDrive, pathStyle);
}

function renderCrumbs(): void {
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
    b.addEventListener('click', () => void loadView(crumb.path));
    nav.append(b);
  });
}

function goUp(): void {
  const parent = paths.parentFolder(state.currentPath, state.scanRoot, pathStyle);
  if (parent !== null) void loadView(parent);
}

function setCenterLabel(item: { name: DisplayText; size: number } | null): void {
  if (item) {
    byId('c-size').textContent = formatSize(item.size);
    byId('c-name').textContent = ownText(item.name);
  } else if (state.currentView) {
    byId('c-size').textContent = formatSize(state.currentView.size);
    byId('c-name').textContent = ownText(crumbLabel(state.currentPath));
  }
}

function placeTooltip(): void {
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

function onHover(arc: ChartArc | null): void {
  const tip = byId('tooltip');
  const view = state.currentView;
  if (!arc || !view) {
    tip.hidden = true;
    setCenterLabel(null);
    return;
  }
  setCenterLabel({ name: arc.name, size: arc.size });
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
  placeTooltip();
  if (hintShown) {
    hintShown = false;
    byId('chart-hint').style.opacity = '0';
  }
}

function onArcClick(arc: ChartArc): void {
  if (arc.path === '') return;
  if (arc.dir) void loadView(arc.path);
  else if (state.imported) showToast(texts.importedNote);
  else invoke('reveal', { path: arc.path }).catch((failure: unknown) => showToast(mapError(String(failure)).text));
}

/** Shows which measure is chosen on the switch. */
function renderMeasure(): void {
  for (const b of byId('measure').querySelectorAll<HTMLButtonElement>('[data-measure]')) {
    b.setAttribute('aria-pressed', String(b.dataset.measure === state.measure));
  }
}

/** Shows the sizes in another measure: the folder on screen is read again in it. */
function setMeasure(measure: Measure): void {
  if (measure === state.measure) return;
  state.measure = measure;
  renderMeasure();
  if (state.currentView && !byId('view-chart').hidden) void loadView(state.currentPath, { keepMergedList: true });
}

function attachMeasure(): void {
  for (const b of byId('measure').querySelectorAll<HTMLButtonElement>('[data-measure]')) {
    const measure = MEASURES.find((m) => m === b.dataset.measure);
    if (measure) b.addEventListener('click', () => setMeasure(measure));
  }
  renderMeasure();
}

async function syncMaximized(): Promise<void> {
  try {
    const max = await appWindow.isMaximized();
    document.body.classList.toggle('is-max', max === true);
  } catch {
    return;
  }
  chart.resize();
}

async function back(): Promise<void> {
  state.scanning = false;
  try {
    await invoke('cancel_scan');
  } catch {
    return;
  }
  chart.clear();
  await loadDrives();
}

async function stop(): Promise<void> {
  state.scanning = false;
  try {
    await invoke('cancel_scan');
  } catch {
    return;
  }
  await loadDrives();
}

async function chooseFolder(): Promise<void> {
  let picked: WirePath | null;
  try {
    picked = await dialog.open({
      directory: true,
      multiple: false,
      title: texts.pickFolder,
      field: {
        label: texts.folderPath,
        ok: texts.scanFolder,
        cancel: texts.confirmCancel,
        separator: paths.separatorOf(pathStyle),
      },
    });
  } catch {
    return;
  }
  if (picked) await startScan(picked);
}

async function chooseScanFile(): Promise<void> {
  let picked: WirePath | null;
  try {
    picked = await dialog.open({
      directory: false,
      multiple: false,
      title: texts.openScanFile,
      filters: scanFileFilters(texts),
      field: {
        label: texts.scanFilePath,
        ok: texts.openFile,
        cancel: texts.confirmCancel,
        separator: paths.separatorOf(pathStyle),
      },
    });
  } catch {
    return;
  }
  if (picked) await openScanFile(picked);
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

function placeGlyphs(): void {
  byId('btn-back').append(glyph(CHEVRON_LEFT));
  byId('btn-up').append(glyph(CHEVRON_LEFT));
  byId('win-min').append(glyph(WIN_MIN));
  byId('win-max').append(glyph(WIN_MAX));
  byId('win-close').append(glyph(WIN_CLOSE));
}

/** Start-up, in order; the drive list and the command-line folder come last. */
export function startPage(): Promise<void> {
  const canvas = byId<HTMLCanvasElement>('canvas');
  chart = new SunburstChart(canvas);
  backdrop = attachShellBackdrop(byId('shell'));
  // In a browser tab there is no window of the app's own to move, size or close.
  document.body.classList.toggle('in-browser', inBrowser());

  listen<ScanProgress>(SCAN_PROGRESS_EVENT, onProgress).catch(ignore);
  listen<ScanDone>(SCAN_DONE_EVENT, onDone).catch(ignore);

  // Pointer events come before the mouse events the chart picks sectors
  // on, so the page knows the pointer is on the chart when the hover arrives.
  canvas.addEventListener('pointermove', (ev) => {
    state.lastPointer = { x: ev.clientX, y: ev.clientY };
    state.pointerOnChart = true;
    if (!byId('tooltip').hidden) placeTooltip();
  });
  canvas.addEventListener('pointerleave', () => {
    state.pointerOnChart = false;
    hideTooltip();
  });
  chart.onHover = onHover;
  chart.onClick = onArcClick;
  chart.onCenter = goUp;
  byId('btn-back').addEventListener('click', () => void back());
  byId('btn-cancel').addEventListener('click', () => void stop());
  byId('btn-up').addEventListener('click', goUp);
  byId('btn-rescan').addEventListener('click', () => {
    // A rescan of a result read from a scan file would scan this computer's
    // folder of the same name, if any: never what the user meant.
    if (state.imported) showToast(texts.importedNote);
    else void startScan(state.scanRoot);
  });
  byId('btn-folder').addEventListener('click', () => void chooseFolder());
  byId('btn-open-scan').addEventListener('click', () => void chooseScanFile());
  attachMeasure();

  appWindow.onResized(() => void syncMaximized()).catch(ignore);
  void syncMaximized();

  attachWindowControls();
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    // Escape first leaves a merged entry's items for the folder's own list.
    if (mergedListOpen() && !byId('view-chart').hidden) closeMergedList();
    else goUp();
  });
  attachPanel({
    loadView,
    setCenterLabel,
    highlight: (key) => chart.highlight(key),
    crumbLabel,
  });
  const wrap = canvas.parentElement;
  if (wrap) new ResizeObserver(() => chart.resize()).observe(wrap);

  placeGlyphs();
  applyTexts();
  const bar = document.querySelector('header.bar');
  if (bar) markDragRegion(bar);

  return (async () => {
    await loadDrives();
    let initial: WirePath | null;
    try {
      initial = await invoke('initial_path');
    } catch {
      return;
    }
    if (initial) {
      await startScan(initial);
      return;
    }
    let file: WirePath | null;
    try {
      file = await invoke('initial_scan_file');
    } catch {
      return; // a core without scan files
    }
    if (file) await openScanFile(file);
  })();
}
