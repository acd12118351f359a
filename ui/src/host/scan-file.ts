// What the page asks the host's file picker for when the user opens a scan
// file: the JSON a terminal disk tool exports, also compressed.

import type { FileFilter } from './bridge';
import type { TextTable } from '../texts/texts';

/** Extensions of scan files, without the dot: "x.json.gz" ends in "gz". */
export const SCAN_FILE_EXTENSIONS: readonly string[] = ['json', 'gz', 'zst'];

/**
 * The picker's type list: scan files first (the one selected), then every
 * file, since an export is often saved under a name of its user's choosing.
 */
export function scanFileFilters(t: TextTable): FileFilter[] {
  return [
    { name: t.scanFiles, extensions: [...SCAN_FILE_EXTENSIONS] },
    { name: t.allFiles, extensions: ['*'] },
  ];
}
