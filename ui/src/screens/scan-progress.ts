// The scanning screen: the folder (or scan file) being read, its bytes and
// counts as the progress events bring them, and Stop.

import type { WirePath } from '../contract/text-kinds';
import type { ScanProgress } from '../contract/protocol';
import { byId } from '../dom/dom';
import { displayPath } from '../model/display';
import { formatSize } from '../model/format';
import * as paths from '../model/paths';
import { pathStyle } from '../model/state';
import { formatCount, texts } from '../texts/locale';

/** The screen at the start of reading `path`: nothing counted yet. */
export function showScanStart(path: WirePath): void {
  byId('scan-bytes').textContent = '0 B';
  byId('scan-counts').textContent = texts.counts('0', '0');
  byId('scan-path').textContent = displayPath(path, paths.separatorOf(pathStyle));
}

export function showProgress(p: ScanProgress): void {
  byId('scan-bytes').textContent = formatSize(p.bytes);
  byId('scan-counts').textContent = texts.counts(formatCount(p.files), formatCount(p.dirs));
}

/** Wires Stop; once, at start-up. */
export function attachScanProgress(stop: () => void): void {
  byId('btn-cancel').addEventListener('click', stop);
}
