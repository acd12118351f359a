// The list panel beside the chart: the items of the current folder with
// their actions, the freed-space badge, the drive usage in the foot, and the
// move to the Trash with its confirmation, the repair of the view afterwards
// and the offer to restart elevated when rights are missing.

import { dialog, invoke } from './bridge';
import { categoryColor, categoryIcon, fileCategory } from './categories';
import { formatSize } from './format';
import { BIN_ICON, glyph, REVEAL_ICON } from './icons';
import { formatCount, mapError, texts } from './locale';
import { percentText, rowDelay, usageOf } from './page-logic';
import { byId, crumbLabel, getChart, loadView, setCenterLabel, showToast } from './page';
import * as paths from './paths';
import { pathStyle, state } from './state';
import type { ViewNode } from './view';

/** How long a removed row takes to collapse before the view is read again. */
const COLLAPSE_MS = 340;

const ignore = (): void => {};
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Key of the freed-bytes sum: the current drive, or the scan root off every drive. */
function freedKey(): string {
  return state.currentDrive ? state.currentDrive.path : state.scanRoot;
}

export function makeActionButton(label: string, glyphMarkup: string, onClick: (ev: MouseEvent) => void, danger = false): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = danger ? 'act danger' : 'act';
  b.title = label;
  b.setAttribute('aria-label', label);
  b.append(glyph(glyphMarkup));
  b.addEventListener('click', onClick);
  return b;
}

function reveal(path: string): void {
  invoke('reveal', { path }).catch(ignore);
}

function buildRow(child: ViewNode, i: number): HTMLLIElement {
  const merged = child.path === '';
  const row = document.createElement('li');
  row.className = merged ? 'row is-merged' : 'row';
  row.style.animationDelay = `${rowDelay(i)}ms`;

  const category = fileCategory(child.name, child.dir, merged);
  const ico = document.createElement('span');
  ico.className = 'ico';
  ico.style.color = categoryColor(category);
  ico.append(glyph(categoryIcon(category)));

  const name = document.createElement('span');
  name.className = 'row-name';
  name.textContent = merged ? texts.smallerObjects(formatCount(child.merged)) : child.name;
  const title = merged ? child.name : child.path;
  if (title !== '') name.title = title;

  const size = document.createElement('span');
  size.className = 'row-size';
  size.textContent = formatSize(child.size);
  row.append(ico, name, size);
  if (merged) return row;

  const acts = document.createElement('span');
  acts.className = 'row-acts';
  acts.append(
    makeActionButton(texts.revealInExplorer, REVEAL_ICON, (ev) => {
      ev.stopPropagation();
      reveal(child.path);
    }),
    makeActionButton(
      texts.moveToBin,
      BIN_ICON,
      (ev) => {
        ev.stopPropagation();
        void recycleItem(child, row);
      },
      true,
    ),
  );
  row.append(acts);
  row.addEventListener('click', () => {
    if (child.dir) void loadView(child.path);
    else reveal(child.path);
  });
  row.addEventListener('mouseenter', () => {
    getChart().highlight(child.path);
    setCenterLabel({ name: child.name, size: child.size });
  });
  row.addEventListener('mouseleave', () => {
    getChart().highlight(null);
    setCenterLabel(null);
  });
  return row;
}

export function renderPanel(): void {
  const view = state.currentView;
  if (!view) return;
  byId('btn-up').hidden = paths.samePath(state.currentPath, state.scanRoot, pathStyle);

  const freed = state.freedByDrive.get(freedKey()) ?? 0;
  const badge = byId('freed');
  badge.hidden = freed === 0;
  badge.textContent = texts.freedBadge(formatSize(freed));
  badge.title = texts.freedTitle;

  const title = byId('panel-title');
  title.textContent = crumbLabel(state.currentPath);
  title.title = state.currentPath;
  byId('panel-size').textContent = formatSize(view.size);
  setCenterLabel(null);

  const list = byId('list');
  if (view.children.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = texts.emptyFolder;
    list.replaceChildren(empty);
  } else {
    list.replaceChildren(...view.children.map((c, i) => buildRow(c, i)));
  }
  renderUsage();
}

export function renderUsage(): void {
  const foot = byId('panel-foot');
  foot.replaceChildren();
  const view = state.currentView;
  if (!view) return;
  const drive = state.currentDrive;
  const u = usageOf(view.size, drive);

  const head = document.createElement('div');
  head.className = 'usage-head';
  const label = document.createElement('span');
  label.textContent = drive ? texts.driveFree(paths.driveShortName(drive, pathStyle)) : crumbLabel(state.scanRoot);
  const value = document.createElement('b');
  value.textContent = texts.freeOf(formatSize(u.free), formatSize(u.total));
  head.append(label, value);

  const bar = document.createElement('div');
  bar.className = 'usage-bar';
  const rest = document.createElement('i');
  rest.className = 'seg seg-rest';
  rest.style.width = percentText(u.rest);
  const cur = document.createElement('i');
  cur.className = 'seg seg-cur';
  cur.style.width = percentText(u.cur);
  bar.append(rest, cur);
  foot.append(head, bar);
}

async function ask(message: string, title: string, ok: string, cancel: string): Promise<boolean> {
  try {
    return (await dialog.message(message, { title, kind: 'warning', buttons: { ok, cancel } })) === ok;
  } catch {
    return false;
  }
}

export async function recycleItem(item: ViewNode, row: HTMLElement): Promise<void> {
  const size = formatSize(item.size);
  if (!(await ask(texts.confirmBody(item.name, size), texts.confirmTitle, texts.confirmOk, texts.confirmCancel))) return;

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

  try {
    await invoke('recycle', { path: item.path });
    row.style.height = `${row.getBoundingClientRect().height}px`;
    await nextFrame();
    row.classList.add('is-gone');
    await sleep(COLLAPSE_MS);
    const key = freedKey();
    state.freedByDrive.set(key, (state.freedByDrive.get(key) ?? 0) + item.size);
    showToast(texts.binned(item.name, size));
    state.driveList = await invoke<paths.DriveInfo[]>('list_drives');
    const index = paths.driveIndexFor(state.driveList, state.scanRoot, pathStyle);
    state.currentDrive = index >= 0 ? state.driveList[index]! : null;
  } catch (failure) {
    row.classList.remove('is-deleting');
    if (ico) ico.replaceChildren(...icoContent);
    if (sizeCell) sizeCell.textContent = sizeText;
    const mapped = mapError(String(failure));
    if (mapped.canElevate) {
      const restart = await ask(texts.elevateBody(mapped.text), texts.elevateTitle, texts.elevateOk, texts.confirmCancel);
      if (restart) invoke('relaunch_as_admin', { path: state.scanRoot }).catch(ignore);
      return;
    }
    showToast(mapped.text);
    return;
  }
  await loadView(state.currentPath);
}
