// The view of a folder as the core sends it: a small owned copy of the scan
// tree, six levels deep at most, with small items folded into merged entries.

import type { DisplayText, WirePath } from './display';

export interface ViewNode {
  /**
   * Name for the user (bytes that are not valid text shown as U+FFFD); the
   * full path for the scan root; "" for a merged entry. Never sent back.
   */
  name: DisplayText;
  /** Full path in wire form, the item's identity; "" exactly for a merged entry. */
  path: WirePath;
  /** Bytes; a folder's total even when part of its children are folded or cut off. */
  size: number;
  dir: boolean;
  /** How many small items a merged entry stands for; 0 otherwise. */
  merged: number;
  /** Largest first, then at most one merged entry. */
  children: ViewNode[];
}
