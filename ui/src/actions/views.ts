// Reading views of the held scan: a folder in a measure, and the pages of a
// merged entry's items. Every name in an answer is made fit to show as it
// arrives (visibleNames), so no other part of the page sees a raw one.

import type { WirePath } from '../contract/text-kinds';
import type { Measure, ViewNode } from '../contract/protocol';
import { LIMITS } from '../contract/wire-contract';
import { invoke } from '../host/bridge';
import { visibleNames } from '../model/display';
import { viewArgs } from '../model/measure';
import type { MergedList } from '../model/state';

/** The most items one call may ask for; the core answers no more. */
const MAX_LIMIT = LIMITS.maxFoldedPage;

/** The view of a folder in a measure, as deep as the page draws. */
export async function readView(path: WirePath, measure: Measure): Promise<ViewNode> {
  return visibleNames(await invoke('get_view', viewArgs(path, measure)));
}

/** A page of a merged entry's items: the items, then how many (and how many bytes) remain. */
export interface MergedPage {
  items: ViewNode[];
  remaining: number;
  remainingSize: number;
}

/** Up to `limit` of the items folded into the merged entry of `path`, from `offset`. */
export async function readMergedPage(path: WirePath, measure: Measure, offset: number, limit: number): Promise<MergedPage> {
  const answer = visibleNames(await invoke('get_view', viewArgs(path, measure, { offset, limit: Math.min(limit, MAX_LIMIT) })));
  const tail = answer.children.find((c) => c.path === '');
  return {
    items: answer.children.filter((c) => c.path !== ''),
    remaining: tail ? tail.merged : 0,
    remainingSize: tail ? tail.size : 0,
  };
}

/**
 * Reads the first `want` items (at least `page`) of the merged entry of
 * `view`, the folder at `path`, for showing its list again after the view
 * was read anew; null when the folder has no merged entry any more.
 */
export async function readMergedList(
  path: WirePath,
  measure: Measure,
  view: ViewNode,
  want: number,
  page: number,
): Promise<MergedList | null> {
  const entry = view.children.find((c) => c.path === '');
  if (!entry) return null;
  const target = Math.max(page, want);
  const list: MergedList = { path, count: entry.merged, size: entry.size, items: [], remaining: entry.merged, remainingSize: entry.size };
  do {
    const next = await readMergedPage(path, measure, list.items.length, target - list.items.length);
    list.items.push(...next.items);
    list.remaining = next.remaining;
    list.remainingSize = next.remainingSize;
    if (next.items.length === 0) break;
  } while (list.items.length < target && list.remaining > 0);
  return list;
}
