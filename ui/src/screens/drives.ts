// The drives screen: a card for each drive with its label, its fill and its
// free space, tilting towards the pointer; a click on a card scans it.

import type { DriveInfo } from '../contract/protocol';
import { byId } from '../dom/dom';
import { DISK_ICON, glyph, REMOVABLE_ICON } from '../dom/icons';
import { ownText, visibleControls } from '../model/display';
import { driveCardLook, tiltProps } from '../model/drive-card';
import { formatSize } from '../model/format';
import * as paths from '../model/paths';
import { pathStyle } from '../model/state';
import { texts } from '../texts/locale';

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

function driveCard(drive: DriveInfo, index: number, pick: (drive: DriveInfo) => void): HTMLButtonElement {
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
  card.addEventListener('click', () => pick(drive));
  // One frame later, so that the width change runs as a transition from 0.
  requestAnimationFrame(() => {
    fill.style.width = `${look.percent}%`;
    if (look.warn) fill.classList.add('warn');
  });
  return card;
}

/** Puts a card for each drive on the screen, in the order given. */
export function renderDrives(drives: DriveInfo[], pick: (drive: DriveInfo) => void): void {
  byId('drives').replaceChildren(...drives.map((d, i) => driveCard(d, i, pick)));
}

/** Wires the screen's own button; once, at start-up. */
export function attachDrives(openScanFile: () => void): void {
  byId('btn-open-scan').addEventListener('click', openScanFile);
}
