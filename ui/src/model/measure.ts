// Which of a scan's two sizes the page shows, and the requests that follow
// from it: a view in that measure, the scan's total in it, and the freed
// bytes counted in both, so the badge can follow a switch made afterwards.

import type { WirePath } from './display';
import { VIEW_DEPTH, type CommandArgs, type Measure, type ScanDone } from '../contract/protocol';

/** What a page starts with: the bytes the files hold. */
export const DEFAULT_MEASURE: Measure = 'size';

export { MEASURES } from '../contract/wire-contract';

/** A page of a merged entry's items. */
export interface ViewPage {
  offset: number;
  limit: number;
}

/**
 * The arguments of `get_view` for a folder in a measure. The default measure
 * is left out, so that the request is exactly what every core understands.
 */
export function viewArgs(path: WirePath, measure: Measure, page?: ViewPage, depth: number = VIEW_DEPTH): CommandArgs<'get_view'> {
  const args: CommandArgs<'get_view'> = { path, depth };
  if (page) {
    args.offset = page.offset;
    args.limit = page.limit;
  }
  if (measure !== DEFAULT_MEASURE) args.measure = measure;
  return args;
}

/** The scan's total in a measure; the file size when the core sent no other. */
export function scanTotal(done: ScanDone, measure: Measure): number {
  return measure === 'disk' && done.disk_size !== undefined ? done.disk_size : done.size;
}

/** Bytes moved to the Trash, in both measures. */
export type FreedBytes = Record<Measure, number>;

export function addFreed(total: FreedBytes | undefined, item: FreedBytes): FreedBytes {
  return { size: (total?.size ?? 0) + item.size, disk: (total?.disk ?? 0) + item.disk };
}
