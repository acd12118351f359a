// The list panel beside the chart: the items of the current folder with
// their actions, the freed-space badge, and the move to the Trash with its
// confirmation, the view shown afterwards (one call answers the move, the
// freed bytes, the drives and the new view) and the offer to restart
// elevated when rights are missing. The foot (usage-foot.ts) is drawn by the
// page after each rebuild.
//
// A merged entry of the list can be opened: the list then shows the items it
// holds, read from the core a page at a time, each with the usual actions,
// until the user goes back to the folder's own list. The chart keeps showing
// the folder with its merged sector.
//
// Rows are reachable from the keyboard: one row of the list is in the tab
// order at a time (arrow keys, Home and End move it), Enter does what a click
// does, Delete asks to move the item to the Trash, and Tab goes on into the
// focused row's two actions.
//
// A result read from a scan file lists items of another computer: moving
// them to the Trash and showing them in the file manager stay visible but
// inert, each saying why, and the panel head says where the result came from.

import { ERROR_CODES, type ViewNode } from '../contract/protocol';
import { readMergedPage, type MergedPage } from '../actions/views';
import { recycle, relaunchAsAdmin, reveal as revealItem, type RecycleAnswer } from '../actions/items';
import { byId, ignore, showToast } from '../dom/dom';
import { BIN_ICON, CHEVRON_LEFT, glyph, REVEAL_ICON } from '../dom/icons';
import { canRestartElevated, dialog } from '../host/bridge';
import { categoryColor, categoryIcon, fileCategory } from '../model/categories';
import { displayPath, isolate, ownText, type DisplayText, type WirePath } from '../model/display';
import { rowDelay } from '../model/entrance';
import { formatSize } from '../model/format';
import { addFreed } from '../model/measure';
import * as paths from '../model/paths';
import { folderLabel, pathStyle, state, type MergedList } from '../model/state';
import { formatCount, mapError, texts } from '../texts/locale';

/** How long a removed row takes to collapse before the folder's new view shows. */
const COLLAPSE_MS = 340;
/** Items of a merged entry read at a time. */
export const MERGED_PAGE = 100;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/**
 * What the panel asks of the rest of the page: it shows views, it does not
 * fetch or lay them out itself.
 */
export interface PanelHost {
  /**
   * Shows the view of a folder, read now or, when given, the one just
   * answered; `keepMergedList` keeps a merged entry's list open.
   */
  loadView(path: WirePath, options?: { keepMergedList?: boolean; view?: ViewNode }): Promise<void>;
  /** Puts an item into the chart's centre label, or the current folder back (null). */
  setCenterLabel(item: { name: DisplayText; size: number } | null): void;
  /** Emphasises a top-ring sector of the chart by its key, or none (null). */
  highlight(key: string | null): void;
  /** Draws the panel's foot for the view shown. */
  renderFoot(): void;
}

let host: PanelHost;

/** What a row does when opened (click or Enter) and, for an item, when Delete is pressed. */
interface RowActions {
  open: () => void;
  remove?: () => void;
}
const rowActions = new WeakMap<HTMLElement, RowActions>();

/** Key of the freed-bytes sum: the current drive, or the scan root off every drive. */
function freedKey(): string {
  return state.currentDrive ? state.currentDrive.path : state.scanRoot;
}

/**
 * An icon button of a row. `label` is its tooltip; `spoken`, when given, is
 * what assistive technology reads instead (the label with the item's name).
 */
function makeActionButton(
  label: string,
  glyphMarkup: string,
  onClick: (ev: MouseEvent) => void,
  danger = false,
  spoken?: string,
): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = danger ? 'act danger' : 'act';
  b.title = label;
  b.setAttribute('aria-label', spoken ?? label);
  // Inert but still focusable and hoverable, so the reason can be read.
  if (state.imported) {
    b.setAttribute('aria-disabled', 'true');
    b.title = `${label} - ${texts.importedNote}`;
  }
  b.tabIndex = -1;
  b.append(glyph(glyphMarkup));
  b.addEventListener('click', onClick);
  return b;
}

/**
 * Whether the result shown came from a scan file, where nothing can be done
 * to its items; the user is told so.
 */
function refusedAsImported(): boolean {
  if (!state.imported) return false;
  showToast(texts.importedNote);
  return true;
}

function reveal(path: WirePath): void {
  if (refusedAsImported()) return;
  revealItem(path).catch((failure: unknown) => showToast(mapError(String(failure)).text));
}

function cell(className: string, text: string): HTMLSpanElement {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
}

/** A row of the list, reachable by keyboard, doing `actions.open` when clicked or on Enter. */
function navRow(className: string, delay: number, actions: RowActions): HTMLLIElement {
  const row = document.createElement('li');
  row.className = className;
  row.style.animationDelay = `${delay}ms`;
  row.tabIndex = -1;
  row.dataset.nav = '';
  rowActions.set(row, actions);
  row.addEventListener('click', actions.open);
  return row;
}

function iconCell(markup: string, colour?: string): HTMLSpanElement {
  const ico = document.createElement('span');
  ico.className = 'ico';
  if (colour) ico.style.color = colour;
  ico.append(glyph(markup));
  return ico;
}

/** The merged entry of a folder's own list: opening it shows the items it holds. */
function buildMergedRow(child: ViewNode, i: number): HTMLLIElement {
  const name = texts.smallerObjects(formatCount(child.merged));
  const row = navRow('row is-merged', rowDelay(i), { open: () => void openMergedList(child) });
  row.setAttribute('aria-label', `${name}, ${formatSize(child.size)}`);
  const nameCell = cell('row-name', name);
  if (child.name !== '') nameCell.title = child.name;
  row.append(iconCell(categoryIcon('rest'), categoryColor('rest')), nameCell, cell('row-size', formatSize(child.size)));
  return row;
}

/**
 * The row of one item: a folder opens on click or Enter, a file is revealed.
 * `highlightKey` is the chart sector emphasised while the row is hovered or
 * focused: the item's own, or in a merged entry's list that entry's sector.
 */
function buildItemRow(child: ViewNode, i: number, highlightKey: string): HTMLLIElement {
  const shown: DisplayText = child.name;
  const size = formatSize(child.size);
  const open = () => {
    if (child.dir) void host.loadView(child.path);
    else reveal(child.path);
  };
  const row = navRow('row', rowDelay(i), { open, remove: () => void recycleItem(child, row) });
  row.setAttribute('aria-label', `${shown}, ${size}`);

  const category = fileCategory(child.name, child.dir, false);
  const nameCell = cell('row-name', ownText(shown));
  nameCell.title = displayPath(child.path, paths.separatorOf(pathStyle));
  row.append(iconCell(categoryIcon(category), categoryColor(category)), nameCell, cell('row-size', size));

  const spokenName = isolate(shown);
  const acts = document.createElement('span');
  acts.className = 'row-acts';
  acts.append(
    makeActionButton(
      texts.revealInExplorer,
      REVEAL_ICON,
      (ev) => {
        ev.stopPropagation();
        reveal(child.path);
      },
      false,
      `${texts.revealInExplorer}: ${spokenName}`,
    ),
    makeActionButton(
      texts.moveToBin,
      BIN_ICON,
      (ev) => {
        ev.stopPropagation();
        void recycleItem(child, row);
      },
      true,
      `${texts.moveToBin}: ${spokenName}`,
    ),
  );
  row.append(acts);

  const emphasise = () => {
    host.highlight(highlightKey);
    host.setCenterLabel({ name: child.name, size: child.size });
  };
  const settle = () => {
    host.highlight(null);
    host.setCenterLabel(null);
  };
  row.addEventListener('mouseenter', emphasise);
  row.addEventListener('mouseleave', settle);
  // Keyboard focus stands for the pointer; a row focused by a click is already under it.
  row.addEventListener('focus', () => {
    if (row.matches(':focus-visible')) emphasise();
  });
  row.addEventListener('blur', () => {
    if (!row.matches(':hover')) settle();
  });
  return row;
}

/** Rows the arrow keys move between, in order. */
function navRows(): HTMLElement[] {
  return [...byId('list').querySelectorAll<HTMLElement>('li[data-nav]:not(.is-gone)')];
}

/** Makes `row` the list's one tab stop, its actions reachable with Tab after it. */
function makeCurrent(row: HTMLElement): void {
  for (const r of navRows()) {
    const current = r === row;
    r.tabIndex = current ? 0 : -1;
    for (const b of r.querySelectorAll<HTMLElement>('.act')) b.tabIndex = current ? 0 : -1;
  }
}

function focusRow(row: HTMLElement | undefined): void {
  if (!row) return;
  makeCurrent(row);
  row.focus();
}

function onListKey(ev: KeyboardEvent): void {
  const target = ev.target as HTMLElement;
  const row = target.closest<HTMLElement>('li[data-nav]');
  if (!row || row.classList.contains('is-deleting')) return;
  const rows = navRows();
  const at = rows.indexOf(row);
  switch (ev.key) {
    case 'ArrowDown':
      focusRow(rows[Math.min(rows.length - 1, at + 1)]);
      break;
    case 'ArrowUp':
      focusRow(rows[Math.max(0, at - 1)]);
      break;
    case 'Home':
      focusRow(rows[0]);
      break;
    case 'End':
      focusRow(rows[rows.length - 1]);
      break;
    case 'Enter':
      // Enter on an action is that button's own click.
      if (target !== row) return;
      rowActions.get(row)?.open();
      break;
    case 'Delete': {
      const remove = rowActions.get(row)?.remove;
      if (!remove) return;
      remove();
      break;
    }
    default:
      return;
  }
  ev.preventDefault();
}

/** Wires the list's keyboard handling; once, at start-up. */
export function attachPanel(pageHost: PanelHost): void {
  host = pageHost;
  byId('btn-up').append(glyph(CHEVRON_LEFT));
  const list = byId('list');
  list.addEventListener('keydown', onListKey);
  // A row focused by any means becomes the list's tab stop. Focus from the
  // keyboard on the row or one of its actions shows the actions, marked on
  // the row itself: a style that followed focus alone would hide the actions
  // for a moment as focus moves into them, and with them the focused button.
  list.addEventListener('focusin', (ev) => {
    const target = ev.target as HTMLElement;
    const row = target.closest<HTMLElement>('li[data-nav]');
    if (!row) return;
    makeCurrent(row);
    if (target.matches(':focus-visible')) row.classList.add('is-focused');
  });
  list.addEventListener('focusout', (ev) => {
    const row = (ev.target as HTMLElement).closest<HTMLElement>('li[data-nav]');
    const next = ev.relatedTarget instanceof Node ? ev.relatedTarget : null;
    if (row && !(next && row.contains(next))) row.classList.remove('is-focused');
  });
}

/**
 * Where keyboard focus was in the list before it is rebuilt: the index of
 * the focused row, or null when the keyboard was elsewhere.
 */
function keyboardFocusIndex(): number | null {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || !byId('list').contains(active)) return null;
  if (!active.matches(':focus-visible')) return null;
  const row = active.closest<HTMLElement>('li[data-nav]');
  return row ? Math.max(0, navRows().indexOf(row)) : 0;
}

/** Puts the tab stop on row `index` (clamped), and focus there when the keyboard was in the list. */
function settleFocus(index: number | null): void {
  const rows = navRows();
  if (rows.length === 0) return;
  const row = rows[Math.min(index ?? 0, rows.length - 1)]!;
  if (index === null) makeCurrent(row);
  else focusRow(row);
}

/** Key of a folder's merged sector on the chart's top ring. */
function mergedSectorKey(view: ViewNode): string {
  const i = view.children.findIndex((c) => c.path === '');
  return `root/~rest${i}`;
}

function buildMergedListRows(list: MergedList, view: ViewNode): HTMLLIElement[] {
  const head = navRow('row is-merged merged-head', 0, { open: closeMergedList });
  const name = texts.smallerObjects(formatCount(list.count));
  head.title = texts.backToList;
  head.setAttribute('aria-label', `${texts.backToList}: ${name}, ${formatSize(list.size)}`);
  head.append(iconCell(CHEVRON_LEFT), cell('row-name', name), cell('row-size', formatSize(list.size)));
  const key = mergedSectorKey(view);
  const rows = [head, ...list.items.map((c, i) => buildItemRow(c, i + 1, key))];
  const more = moreRow(list, list.items.length + 1);
  if (more) rows.push(more);
  return rows;
}

/** The row that reads the next page of a merged entry's items, when any remain. */
function moreRow(list: MergedList, i: number): HTMLLIElement | null {
  if (list.remaining === 0) return null;
  const row = navRow('row is-merged more-row', rowDelay(i), { open: () => void loadMoreMerged() });
  const label = texts.showMore(formatCount(Math.min(MERGED_PAGE, list.remaining)));
  row.setAttribute('aria-label', `${label}, ${formatSize(list.remainingSize)}`);
  row.append(iconCell(categoryIcon('rest'), categoryColor('rest')), cell('row-name', label), cell('row-size', formatSize(list.remainingSize)));
  return row;
}

/**
 * Rebuilds head, list and foot from the current view. When the keyboard was
 * in the list it stays there: on row `focusIndex` when given, else on the
 * same row in the same folder, or the first row of another folder.
 */
export function renderPanel(focusIndex?: number): void {
  const view = state.currentView;
  if (!view) return;
  const focusAt = keyboardFocusIndex();
  const samePlace = byId('list').dataset.path === state.currentPath;
  byId('btn-up').hidden = paths.samePath(state.currentPath, state.scanRoot, pathStyle);

  const freed = state.freedByDrive.get(freedKey())?.[state.measure] ?? 0;
  const badge = byId('freed');
  badge.hidden = freed === 0;
  badge.textContent = texts.freedBadge(formatSize(freed));
  badge.title = texts.freedTitle;

  const title = byId('panel-title');
  title.textContent = ownText(folderLabel(state.currentPath));
  title.title = displayPath(state.currentPath, paths.separatorOf(pathStyle));
  byId('panel-size').textContent = formatSize(view.size);
  const note = byId('imported-note');
  note.hidden = !state.imported;
  note.textContent = texts.importedNote;
  host.setCenterLabel(null);

  const list = byId('list');
  list.dataset.path = state.currentPath;
  const merged = state.mergedList;
  if (merged && merged.path === state.currentPath) {
    list.replaceChildren(...buildMergedListRows(merged, view));
  } else if (view.children.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = texts.emptyFolder;
    list.replaceChildren(empty);
  } else {
    list.replaceChildren(
      ...view.children.map((c, i) => (c.path === '' ? buildMergedRow(c, i) : buildItemRow(c, i, c.path))),
    );
  }
  // In the same folder the keyboard stays where it was; in another one it starts at the top.
  settleFocus(focusAt === null ? null : (focusIndex ?? (samePlace ? focusAt : 0)));
  host.renderFoot();
}

function readMerged(path: WirePath, offset: number, limit: number): Promise<MergedPage> {
  return readMergedPage(path, state.measure, offset, limit);
}

/** Shows the items a merged entry of the current folder holds, largest first. */
async function openMergedList(entry: ViewNode): Promise<void> {
  const path = state.currentPath;
  const view = state.currentView;
  let page: MergedPage;
  try {
    page = await readMerged(path, 0, MERGED_PAGE);
  } catch (failure) {
    showToast(mapError(String(failure)).text);
    return;
  }
  // The user may have moved on while the items were read.
  if (state.currentPath !== path || state.currentView !== view) return;
  state.mergedList = { path, count: entry.merged, size: entry.size, ...page };
  renderPanel(0);
}

/** Back from a merged entry's items to the folder's own list. */
export function closeMergedList(): void {
  if (!state.mergedList) return;
  state.mergedList = null;
  const view = state.currentView;
  renderPanel(view ? Math.max(0, view.children.findIndex((c) => c.path === '')) : 0);
}

/** Whether the list shows a merged entry's items. */
export function mergedListOpen(): boolean {
  return state.mergedList !== null && state.mergedList.path === state.currentPath;
}

async function loadMoreMerged(): Promise<void> {
  const list = state.mergedList;
  const view = state.currentView;
  if (!list || !view) return;
  let page: MergedPage;
  try {
    page = await readMerged(list.path, list.items.length, MERGED_PAGE);
  } catch (failure) {
    showToast(mapError(String(failure)).text);
    return;
  }
  if (state.mergedList !== list || state.currentView !== view) return;
  const keyboard = keyboardFocusIndex() !== null;
  const first = list.items.length;
  list.items.push(...page.items);
  list.remaining = page.remaining;
  list.remainingSize = page.remainingSize;
  // Only the new rows enter; those already read stay as they are.
  const ul = byId('list');
  ul.querySelector('.more-row')?.remove();
  const key = mergedSectorKey(view);
  const rows: HTMLLIElement[] = page.items.map((c, j) => buildItemRow(c, j, key));
  const more = moreRow(list, rows.length);
  if (more) rows.push(more);
  ul.append(...rows);
  const firstNew = navRows()[first + 1];
  if (keyboard) focusRow(firstNew);
  else if (firstNew) makeCurrent(firstNew);
}

async function ask(message: string, title: string, ok: string, cancel: string): Promise<boolean> {
  try {
    return (await dialog.message(message, { title, kind: 'warning', buttons: { ok, cancel } })) === ok;
  } catch {
    return false;
  }
}

async function recycleItem(item: ViewNode, row: HTMLElement): Promise<void> {
  if (refusedAsImported()) return;
  const size = formatSize(item.size);
  // The name goes into sentences isolated, so it cannot reorder them.
  const name = isolate(item.name);
  if (!(await ask(texts.confirmBody(name, size), texts.confirmTitle, texts.confirmOk, texts.confirmCancel))) return;

  const ico = row.querySelector<HTMLElement>('.ico');
  const sizeCell = row.querySelector<HTMLElement>('.row-size');
  const icoContent = ico ? [...ico.childNodes] : [];
  const sizeText = sizeCell?.textContent ?? '';
  row.classList.add('is-deleting');
  if (ico) {
    const spin = document.createElement('span');
    spin.className = 'spin';
    ico.replaceChildren(spin);
  }
  if (sizeCell) sizeCell.textContent = texts.deleting;

  const measure = state.measure;
  const shown = state.currentPath;
  let answer: RecycleAnswer;
  try {
    answer = await recycle(item.path, shown, measure);
  } catch (failure) {
    row.classList.remove('is-deleting');
    if (ico) ico.replaceChildren(...icoContent);
    if (sizeCell) sizeCell.textContent = sizeText;
    const mapped = mapError(String(failure));
    if (String(failure).includes(ERROR_CODES.deletedPermanently)) {
      // The item is gone for good, not in the bin: the user must read that,
      // and the list (which the core has already repaired) loses its row.
      await dialog.message(mapped.text, { title: texts.deletedTitle, kind: 'error' }).catch(ignore);
      await host.loadView(state.currentPath, { keepMergedList: true });
      return;
    }
    if (mapped.canElevate && canRestartElevated()) {
      const restart = await ask(texts.elevateBody(mapped.text), texts.elevateTitle, texts.elevateOk, texts.confirmCancel);
      if (restart) relaunchAsAdmin(state.scanRoot).catch(ignore);
      return;
    }
    showToast(mapped.text);
    return;
  }
  // The item is gone from here on, whatever happens to the reads that follow.
  row.style.height = `${row.getBoundingClientRect().height}px`;
  await nextFrame();
  row.classList.add('is-gone');
  await sleep(COLLAPSE_MS);
  const key = freedKey();
  // The shown measure counts what the row showed; the other one is the
  // scan's count, or the shown size when the core could not tell.
  const other = measure === 'disk' ? answer.freed.size : answer.freed.disk;
  const otherSize = other ?? item.size;
  const freed = measure === 'disk' ? { size: otherSize, disk: item.size } : { size: item.size, disk: otherSize };
  state.freedByDrive.set(key, addFreed(state.freedByDrive.get(key), freed));
  showToast(texts.binned(name, size));
  // A move answered without its drives keeps the list the page has.
  if (answer.drives) state.driveList = answer.drives;
  const index = paths.driveIndexFor(state.driveList, state.scanRoot, pathStyle);
  state.currentDrive = index >= 0 ? state.driveList[index]! : null;
  // The view answered is the folder shown when the move was asked for, in the
  // measure then; after a move elsewhere or a switch meanwhile it is read again.
  const view = answer.view && state.currentPath === shown && state.measure === measure ? answer.view : undefined;
  // An item removed from a merged entry's list leaves the user in that list.
  await host.loadView(state.currentPath, view ? { keepMergedList: true, view } : { keepMergedList: true });
}
