// The page: which screen shows, and the flows that cross screens. Starting
// and following a scan (or reading a scan file), showing a folder's view and
// moving between folders, the switch between the two measures, going back
// to the drives, and start-up. The screens draw and forward what the user
// does; the actions ask the core; the page decides what follows.
//
// A path is shown only through its display form (model/display.ts); the
// wire form is what goes back to the core.

import type { WirePath } from './contract/text-kinds';
import type { Measure, ScanDone, ScanProgress, ViewNode } from './contract/protocol';
import { cancelScan, followScans, initialPath, initialScanFile, listDrives, openScanFile as readScanFile, startScan as askToScan } from './actions/scan';
import { readMergedList, readView } from './actions/views';
import { reveal } from './actions/items';
import type { ChartArc } from './chart/layout';
import { byId, ignore, showToast } from './dom/dom';
import { dialog } from './host/bridge';
import { scanFileFilters } from './host/scan-file';
import { accentHueFor, accentTokens, DEFAULT_HUE } from './model/accent';
import { formatSize, scanSeconds } from './model/format';
import { scanTotal } from './model/measure';
import * as paths from './model/paths';
import { pathStyle, state } from './model/state';
import { applyTexts } from './texts/apply-texts';
import { formatCount, mapError, mapScanFileError, texts } from './texts/locale';
import { ChartScreen } from './screens/chart-screen';
import { attachDrives, renderDrives } from './screens/drives';
import { attachPanel, closeMergedList, MERGED_PAGE, mergedListOpen, renderPanel } from './screens/list-panel';
import { attachScanProgress, showProgress, showScanStart } from './screens/scan-progress';
import { attachShellBackdrop } from './screens/shell-backdrop';
import { renderUsage } from './screens/usage-foot';
import { attachBar, finishBar, markBarDraggable, renderCrumbs, showBarFor, showImported, showMeasure, type BarActions } from './screens/window-bar';

type ScreenName = 'drives' | 'scan' | 'chart';

let chart: ChartScreen;
let backdrop: { accentChanged: () => void } = { accentChanged: () => {} };

function showScreen(name: ScreenName): void {
  // Whatever the tooltip described belongs to the screen being left.
  chart.hideTooltip();
  byId('view-drives').hidden = name !== 'drives';
  byId('view-scan').hidden = name !== 'scan';
  byId('view-chart').hidden = name !== 'chart';
  showBarFor(name);
  // The canvas has a size only once its screen shows.
  if (name === 'chart') chart.resizeSoon();
}

function applyAccent(hue: number): void {
  chart.setBaseHue(hue);
  const root = document.documentElement.style;
  for (const [name, value] of Object.entries(accentTokens(hue))) root.setProperty(name, value);
  backdrop.accentChanged();
}

async function loadDrives(): Promise<void> {
  let drives;
  try {
    drives = await listDrives();
  } catch (failure) {
    // The previous cards and screen stay, and the user learns why nothing
    // came (in a browser tab, most often a key from an earlier server run).
    showToast(mapError(String(failure)).text);
    return;
  }
  state.driveList = drives;
  renderDrives(drives, (drive) => void startScan(drive.path));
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
  showScanStart(path);
  showScreen('scan');
  // Every start gets a fresh number, so the events of a scan it replaces
  // (even one of the same folder) are told apart from its own.
  state.scanNumber += 1;
  return state.scanNumber;
}

async function startScan(path: WirePath): Promise<void> {
  const scan = beginScan(path, false);
  try {
    await askToScan(path, scan);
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
    done = await readScanFile(file, scan);
  } catch (failure) {
    // Stopped, or replaced by another scan: that one is on screen now.
    if (!state.scanning || scan !== state.scanNumber) return;
    state.scanning = false;
    state.importing = false;
    showScreen('drives');
    showToast(mapScanFileError(String(failure)).text);
    return;
  }
  finishScan(done);
}

/** Whether an event belongs to the scan the page follows now. */
function ofCurrentScan(event: { scan?: number }): boolean {
  return state.scanning && event.scan === state.scanNumber;
}

function onProgress(p: ScanProgress): void {
  if (!ofCurrentScan(p)) return;
  showProgress(p);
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
  showImported(state.imported);
  const total = formatSize(scanTotal(d, state.measure));
  const message = state.imported ? texts.openedScan(total) : texts.scanned(total, scanSeconds(d.ms));
  // A scan that could not read everything, or whose disk figures are not
  // all measured, must not look complete and exact.
  const notes = [
    [d.unreadable ?? 0, texts.unreadable],
    [d.disk_estimated ?? 0, texts.diskEstimated],
    [d.placeholders ?? 0, texts.placeholders],
  ] as const;
  // How it was read comes first: it says why the figures came so fast, and
  // the notes after it qualify them.
  const method = d.method === 'ntfs' ? [texts.fastScan] : [];
  const counted = notes.filter(([count]) => count > 0).map(([count, say]) => say(formatCount(count)));
  showToast([message, ...method, ...counted].join(' - '));
  void loadView(d.path);
}

interface LoadViewOptions {
  /**
   * Keep showing the merged entry's items when the list showed them for this
   * folder (the view read again after a deletion).
   */
  keepMergedList?: boolean;
  /** The folder's view when it was just answered (by a deletion): not read again. */
  view?: ViewNode;
}

// Each read of a view gets a number; an answer that a later read overtook
// (a quick second switch of the measure, a second click) is dropped.
let viewReads = 0;

async function loadView(path: WirePath, options: LoadViewOptions = {}): Promise<void> {
  const read = ++viewReads;
  let view: ViewNode;
  if (options.view) {
    view = options.view;
  } else {
    try {
      view = await readView(path, state.measure);
    } catch (failure) {
      if (read === viewReads) showToast(mapError(String(failure)).text);
      return;
    }
  }
  if (read !== viewReads) return;
  const open = state.mergedList;
  let merged = null;
  if (options.keepMergedList && open && open.path === path) {
    try {
      merged = await readMergedList(path, state.measure, view, Math.max(MERGED_PAGE, open.items.length - 1), MERGED_PAGE);
    } catch {
      merged = null; // the folder's own list then
    }
    if (read !== viewReads) return;
  }
  state.currentView = view;
  state.currentPath = path;
  state.mergedList = merged;
  showScreen('chart');
  chart.show(view);
  renderPanel();
  renderCrumbs(bar);
  chart.setCenterLabel(null);
}

function goUp(): void {
  const parent = paths.parentFolder(state.currentPath, state.scanRoot, pathStyle);
  if (parent !== null) void loadView(parent);
}

function clickArc(arc: ChartArc): void {
  if (arc.dir) void loadView(arc.path);
  else if (state.imported) showToast(texts.importedNote);
  else reveal(arc.path).catch((failure: unknown) => showToast(mapError(String(failure)).text));
}

/** Shows the sizes in another measure: the folder on screen is read again in it. */
function setMeasure(measure: Measure): void {
  if (measure === state.measure) return;
  state.measure = measure;
  showMeasure();
  if (state.currentView && !byId('view-chart').hidden) void loadView(state.currentPath, { keepMergedList: true });
}

async function back(): Promise<void> {
  state.scanning = false;
  try {
    await cancelScan();
  } catch {
    return;
  }
  chart.clear();
  await loadDrives();
}

async function stop(): Promise<void> {
  state.scanning = false;
  try {
    await cancelScan();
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
        drives: listDrives,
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
        drives: listDrives,
      },
    });
  } catch {
    return;
  }
  if (picked) await openScanFile(picked);
}

const bar: BarActions = {
  back: () => void back(),
  rescan: () => {
    // A rescan of a result read from a scan file would scan this computer's
    // folder of the same name, if any: never what the user meant.
    if (state.imported) showToast(texts.importedNote);
    else void startScan(state.scanRoot);
  },
  chooseFolder: () => void chooseFolder(),
  setMeasure,
  openFolder: (path) => void loadView(path),
  resized: () => chart.resize(),
};

/** Start-up, in order; the drive list and the command-line folder come last. */
export function startPage(): Promise<void> {
  chart = new ChartScreen({ clickArc, goUp });
  backdrop = attachShellBackdrop(byId('shell'));

  followScans(onProgress, onDone).catch(ignore);

  attachScanProgress(() => void stop());
  attachDrives(() => void chooseScanFile());
  attachBar(bar);
  byId('btn-up').addEventListener('click', goUp);
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    // Escape first leaves a merged entry's items for the folder's own list.
    if (mergedListOpen() && !byId('view-chart').hidden) closeMergedList();
    else goUp();
  });
  attachPanel({
    loadView,
    setCenterLabel: (item) => chart.setCenterLabel(item),
    highlight: (key) => chart.highlight(key),
    renderFoot: renderUsage,
  });
  chart.observeSize();

  finishBar();
  applyTexts();
  markBarDraggable();

  return (async () => {
    await loadDrives();
    let initial: WirePath | null;
    try {
      initial = await initialPath();
    } catch {
      return;
    }
    if (initial) {
      await startScan(initial);
      return;
    }
    let file: WirePath | null;
    try {
      file = await initialScanFile();
    } catch {
      return; // a core without scan files
    }
    if (file) await openScanFile(file);
  })();
}
