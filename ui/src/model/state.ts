// What the page remembers between user actions, for the life of the page.

import type { DisplayText, WirePath } from './display';
import { crumbLabel, platformPathStyle, type PathStyle } from './paths';
import { DEFAULT_MEASURE, type FreedBytes } from './measure';
import type { DriveInfo, Measure, ViewNode } from '../contract/protocol';

/** The items a merged entry of the list holds, as far as they have been read. */
export interface MergedList {
  /** The folder whose merged entry is open. */
  path: WirePath;
  /** How many items the entry holds in all, and their bytes. */
  count: number;
  size: number;
  /** The items read so far, largest first. */
  items: ViewNode[];
  /** How many of its items come after those read, and their bytes. */
  remaining: number;
  remainingSize: number;
}

export const state = {
  /** The last answer of `list_drives`. */
  driveList: [] as DriveInfo[],
  /** The drive the scan root lies on, if any. */
  currentDrive: null as DriveInfo | null,
  /** The path given to the last scan start. */
  scanRoot: '' as WirePath,
  /** The folder shown on the chart screen. */
  currentPath: '' as WirePath,
  /** The view last received for `currentPath`. */
  currentView: null as ViewNode | null,
  /** The merged entry whose items the list shows instead of the folder's own list. */
  mergedList: null as MergedList | null,
  /** From a scan's start until its done event, Stop, Back or a failed start. */
  scanning: false,
  /** The number given to the last scan start; the scan events carry it. */
  scanNumber: 0,
  /** Whether the scan followed now reads a scan file (its answer, not an event, ends it). */
  importing: false,
  /** Whether the result shown was read from a scan file: its items are on another computer. */
  imported: false,
  /** What the sizes shown count; kept for the whole session, across scans. */
  measure: DEFAULT_MEASURE as Measure,
  /** Bytes moved to the Trash since the page loaded, by drive path (or scan root). */
  freedByDrive: new Map<string, FreedBytes>(),
  /** The last pointer position seen over the canvas, in window coordinates. */
  lastPointer: { x: 0, y: 0 },
  /** Whether the pointer is over the chart now; the tooltip shows only then. */
  pointerOnChart: false,
};

/** The path form of the system the page runs on. */
export const pathStyle: PathStyle = platformPathStyle();

/** The label the page gives a folder of the result shown (the scan root and drive roots have their own). */
export function folderLabel(path: WirePath): DisplayText {
  return crumbLabel(path, state.scanRoot, state.currentDrive, pathStyle);
}
