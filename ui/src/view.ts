// The view of a folder as the core sends it: a small owned copy of the scan
// tree, six levels deep at most, with small items folded into merged entries.

export interface ViewNode {
  /** Name as stored in the scan tree; the full path for the scan root; "" for a merged entry. */
  name: string;
  /** Full path; "" exactly for a merged entry. */
  path: string;
  /** Bytes; a folder's total even when part of its children are folded or cut off. */
  size: number;
  dir: boolean;
  /** How many small items a merged entry stands for; 0 otherwise. */
  merged: number;
  /** Largest first, then at most one merged entry. */
  children: ViewNode[];
}
