// What the page remembers between user actions, for the life of the page.

import type { ViewNode } from './view';
import { platformPathStyle, type DriveInfo, type PathStyle } from './paths';

export const state = {
  /** The last answer of `list_drives`. */
  driveList: [] as DriveInfo[],
  /** The drive the scan root lies on, if any. */
  currentDrive: null as DriveInfo | null,
  /** The path given to the last scan start. */
  scanRoot: '',
  /** The folder shown on the chart screen. */
  currentPath: '',
  /** The view last received for `currentPath`. */
  currentView: null as ViewNode | null,
  /** From a scan's start until its done event, Stop, Back or a failed start. */
  scanning: false,
  /** Bytes moved to the Trash since the page loaded, by drive path (or scan root). */
  freedByDrive: new Map<string, number>(),
  /** The last pointer position seen over the canvas, in window coordinates. */
  lastPointer: { x: 0, y: 0 },
};

/** The path form of the system the page runs on. */
export const pathStyle: PathStyle = platformPathStyle();
