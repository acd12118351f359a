// What passes between the page and the core: the records commands answer
// with, the two scan events, the codes a failing command's text begins with,
// and each command's name with the arguments the page sends. Every other
// module takes these shapes from here, so a change to the wire shows up in
// one place. The names themselves come from the wire contract
// (wire-contract.ts, generated like the core's header); the checks at the
// end make a record or command the contract lacks fail type-checking.

import type { DisplayText, WirePath } from './text-kinds';
import { EVENTS, LIMITS, type ContractCommand, type Measure, type RecordKey } from './wire-contract';

export { ERROR_CODES, type ErrorCode, type EventName, type Measure } from './wire-contract';

/** One item of a folder's view: a small owned copy of the scan tree, six levels deep at most. */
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

/** One drive as `list_drives` reports it. */
export interface DriveInfo {
  /** Windows: the root with its backslash (C:\); Linux: the mount point (/, /home). Wire form. */
  path: WirePath;
  /** Volume label for the user; "" when there is none. */
  label: string;
  total: number;
  /** Bytes the user can still write (on Linux what df calls available). */
  free: number;
  /** Bytes in use, when the system counts them apart from `total - free` (blocks kept for root). */
  used?: number;
  removable: boolean;
}

/** The number the page gives each scan it starts; 0 marks a scan started without one. */
export type ScanNumber = number;

export const SCAN_PROGRESS_EVENT = EVENTS.scanProgress;
export const SCAN_DONE_EVENT = EVENTS.scanDone;

/** Payload of "scan:progress". */
export interface ScanProgress {
  files: number;
  dirs: number;
  bytes: number;
  /** The scan these counters belong to; absent from an older core. */
  scan?: ScanNumber;
}

/** Payload of "scan:done". */
export interface ScanDone {
  /** The path given to `start_scan`, in wire form. */
  path: WirePath;
  size: number;
  files: number;
  dirs: number;
  ms: number;
  cancelled: boolean;
  /** Why a scan ended early without being stopped ("OUT_OF_MEMORY"); absent otherwise. */
  error?: string;
  /** Folders that could not be opened or listed; absent from an older core. */
  unreadable?: number;
  /** The scan that ended; absent from an older core. */
  scan?: ScanNumber;
  /** The root's total on disk; absent from an older core. */
  disk_size?: number;
  /** Folders whose files' disk space is their length, for want of a better figure; absent from an older core. */
  disk_estimated?: number;
  /** Online-only files, counted at their length and the nothing they take on disk; absent from an older core. */
  placeholders?: number;
  /** Set when the result was read from a scan file, not from this machine's disks. */
  imported?: boolean;
  /**
   * How the tree was read: folder by folder, or from the NTFS volume's master
   * file table; absent from an older core and from a scan file.
   */
  method?: 'walk' | 'ntfs';
}

/**
 * What a move to the Trash answers, so that nothing needs asking again: the
 * item's bytes in both measures as the scan counted them (a measure the
 * core could not tell is left out), the drives with their space after the
 * move (left out when they could not be read), and the view asked for along with it, read after the move (null when
 * it could not be read; absent when none was asked for).
 */
export interface Recycled {
  freed: Partial<Record<Measure, number>>;
  /** Left out only when the core could not read them after the move. */
  drives?: DriveInfo[];
  view?: ViewNode | null;
}

/** The window's inner size in CSS pixels, as "window:resized" carries it. */
export interface WindowSize {
  width: number;
  height: number;
}

/** Each command the page calls, with the arguments it sends and the answer it gets. */
export interface Commands {
  list_drives: { args: Record<string, never>; result: DriveInfo[] };
  initial_path: { args: Record<string, never>; result: WirePath | null };
  start_scan: { args: { path: WirePath; scan?: ScanNumber }; result: null };
  cancel_scan: { args: Record<string, never>; result: null };
  get_view: {
    args: { path: WirePath; depth: number; offset?: number; limit?: number; measure?: Measure };
    result: ViewNode;
  };
  /** Reads a scan file as if it were scanned; "scan:progress" goes out meanwhile. */
  open_scan_file: { args: { path: WirePath; scan?: ScanNumber }; result: ScanDone };
  /** The file named on the command line, if it names one. */
  initial_scan_file: { args: Record<string, never>; result: WirePath | null };
  /** Moves the item to the Trash; `view` asks for the view to show after it. */
  recycle: { args: { path: WirePath; view?: Commands['get_view']['args'] }; result: Recycled };
  reveal: { args: { path: WirePath }; result: null };
  relaunch_as_admin: { args: { path: WirePath }; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];

/** The depth the page asks every view for. */
export const VIEW_DEPTH = LIMITS.viewDepth;

// The shapes above against the contract: each line fails type-checking when
// a record holds a key the core does not write, or when the commands here
// and the contract's differ.
type Exactly<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type KeysWithin<T, K> = [Exclude<keyof T, K>] extends [never] ? true : false;
const CONTRACT_CHECKS: [
  Exactly<keyof Commands, ContractCommand>,
  KeysWithin<ViewNode, RecordKey<'viewNode'>>,
  KeysWithin<DriveInfo, RecordKey<'drive'>>,
  KeysWithin<ScanProgress, RecordKey<'scanProgress'>>,
  KeysWithin<ScanDone, RecordKey<'scanDone'>>,
  KeysWithin<Recycled, RecordKey<'recycled'>>,
  KeysWithin<Recycled['freed'], RecordKey<'freed'>>,
  KeysWithin<WindowSize, RecordKey<'windowSize'>>,
] = [true, true, true, true, true, true, true, true];
void CONTRACT_CHECKS;
