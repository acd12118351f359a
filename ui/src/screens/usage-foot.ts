// The foot of the list panel: how full the drive of the result is, with the
// folder shown and the rest of the drive as two segments of one bar. A
// result off every drive (a scan file's) shows the folder alone.

import { byId } from '../dom/dom';
import { isolate, ownText } from '../model/display';
import { formatSize } from '../model/format';
import * as paths from '../model/paths';
import { folderLabel, pathStyle, state } from '../model/state';
import { percentText, usageOf } from '../model/usage';
import { texts } from '../texts/locale';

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
  label.textContent = drive ? texts.driveFree(isolate(paths.driveShortName(drive, pathStyle))) : ownText(folderLabel(state.scanRoot));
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
