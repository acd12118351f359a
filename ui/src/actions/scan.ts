// What the page asks the core about scanning: the drives it may scan, a
// scan's start and stop, a scan file read as if it were scanned, what the
// command line asked for, and the scan's two events. Every failure rejects
// with the core's plain text, as the bridge gives it.

import type { WirePath } from '../contract/text-kinds';
import {
  SCAN_DONE_EVENT,
  SCAN_PROGRESS_EVENT,
  type DriveInfo,
  type ScanDone,
  type ScanNumber,
  type ScanProgress,
} from '../contract/protocol';
import { invoke, listen } from '../host/bridge';

export function listDrives(): Promise<DriveInfo[]> {
  return invoke('list_drives');
}

/** Starts scanning `path`; its events carry `scan`. Answers once the scan runs, not when it ends. */
export async function startScan(path: WirePath, scan: ScanNumber): Promise<void> {
  await invoke('start_scan', { path, scan });
}

/** Stops the running scan, if any; its done event still comes, marked cancelled. */
export async function cancelScan(): Promise<void> {
  await invoke('cancel_scan');
}

/**
 * Reads a scan file; its progress events carry `scan`. The answer, not an
 * event, ends it: the summary, marked as imported.
 */
export async function openScanFile(path: WirePath, scan: ScanNumber): Promise<ScanDone> {
  return { ...(await invoke('open_scan_file', { path, scan })), scan, imported: true };
}

/** The folder named on the command line, if it names one. */
export function initialPath(): Promise<WirePath | null> {
  return invoke('initial_path');
}

/** The scan file named on the command line, if it names one. */
export function initialScanFile(): Promise<WirePath | null> {
  return invoke('initial_scan_file');
}

/** Follows every scan's progress and end; the handlers tell the scans apart by number. */
export function followScans(onProgress: (p: ScanProgress) => void, onDone: (d: ScanDone) => void): Promise<void> {
  return Promise.all([listen<ScanProgress>(SCAN_PROGRESS_EVENT, onProgress), listen<ScanDone>(SCAN_DONE_EVENT, onDone)]).then(
    () => undefined,
  );
}
