// Generated from contract/wire.json by ui/scripts/wire-contract.mjs: edit the
// contract and run `npm run contract`, not this file. The core's C++ header is
// generated from the same file, so both sides spell every name alike.

/** The commands the page may call. */
export const COMMANDS = ['list_drives', 'initial_path', 'start_scan', 'cancel_scan', 'get_view', 'open_scan_file', 'initial_scan_file', 'recycle', 'reveal', 'relaunch_as_admin'] as const;
export type ContractCommand = (typeof COMMANDS)[number];

/** The events the page listens to. */
export const EVENTS = {
  scanProgress: 'scan:progress',
  scanDone: 'scan:done',
  windowResized: 'window:resized',
} as const;
export type EventName = (typeof EVENTS)[keyof typeof EVENTS];

/** The keys of each record the core writes, in the order it writes them. */
export const RECORD_KEYS = {
  scanProgress: ['files', 'dirs', 'bytes', 'scan'],
  scanDone: ['path', 'size', 'files', 'dirs', 'ms', 'cancelled', 'unreadable', 'scan', 'disk_size', 'error', 'disk_estimated', 'placeholders', 'imported', 'method'],
  viewNode: ['name', 'path', 'size', 'dir', 'merged', 'children'],
  drive: ['path', 'label', 'total', 'free', 'removable', 'used'],
  recycled: ['freed', 'drives', 'view'],
  freed: ['size', 'disk'],
  windowSize: ['width', 'height'],
} as const;
export type RecordKey<R extends keyof typeof RECORD_KEYS> = (typeof RECORD_KEYS)[R][number];

/** What a failure's text begins with, by code. A code with a detail includes its colon: the detail follows it. */
export const ERROR_CODES = {
  /** The item is not there (any more). */
  notFound: 'NOT_FOUND',
  /** The system refused access to the item. */
  accessDenied: 'ACCESS_DENIED',
  /** The item is in use by another program. */
  busy: 'BUSY',
  /** The operation was cancelled before anything changed. */
  cancelled: 'CANCELLED',
  /** The item's volume has no usable Trash; nothing changed. */
  trashUnavailable: 'TRASH_UNAVAILABLE',
  /** Windows would delete the item permanently instead of recycling it; refused. */
  recycleUnavailable: 'RECYCLE_UNAVAILABLE',
  /** A file system is mounted at or below the folder. Followed by the mount point in wire form. */
  mountInside: 'MOUNT_INSIDE:',
  /** The name is too long for the Trash's records. */
  nameTooLong: 'NAME_TOO_LONG',
  /** Empty, relative, holding NUL, or not in canonical wire form. */
  invalidPath: 'INVALID_PATH',
  /** No scan result is held yet. */
  notScanned: 'NOT_SCANNED',
  /** The held tree has no folder at that path. */
  noNode: 'NO_NODE',
  /** The user or the system refused the elevated copy. */
  elevateDeclined: 'ELEVATE_DECLINED',
  /** A scan file could not be read as one. Followed by a space, what was wrong and where in the file it was found. */
  badScanFile: 'BAD_SCAN_FILE:',
  /** The held result was read from a scan file: its paths name items on the machine that made it, so nothing on this one is acted on. */
  importedScan: 'IMPORTED_SCAN',
  /** A file was to be created where an item already is; nothing was written. Followed by a space and the path as display text. */
  alreadyExists: 'ALREADY_EXISTS:',
  /** A Windows failure without a code of its own. Followed by 0x and eight upper-case hexadecimal digits. */
  hresult: 'HRESULT:',
  /** The file system is mounted read-only; nothing was written. */
  readOnly: 'READ_ONLY',
  /** The system could not give the memory the work needed; what was held before stays as it was. */
  outOfMemory: 'OUT_OF_MEMORY',
  /** The item is there but is not a regular file (a folder, a pipe, a device, a socket) where a file was to be read; nothing was read from it. */
  notAFile: 'NOT_A_FILE',
  /** The item is no longer what the scan saw: a file became a folder or the other way round, or a folder on its way was replaced by a link or a reparse point. Nothing changed. */
  changed: 'CHANGED',
  /** The path is not an item of the held scan (outside its root, through "..", not in its tree, or, where only items may be acted on, the root itself). */
  outsideScan: 'OUTSIDE_SCAN',
  /** The server runs without a desktop session, so there is no file manager to show the item in; nothing was done. */
  noDesktop: 'NO_DESKTOP',
  /** Windows deleted the item outright instead of moving it to the Recycle Bin; it is gone and cannot be restored from there. */
  deletedPermanently: 'DELETED_PERMANENTLY',
  /** A name on the item's path is one Windows reads as another item or a device (a trailing dot or blank, CON, nul.txt, COM1); the shell would act on something else, so nothing was done. */
  nameUnreachable: 'NAME_UNREACHABLE',
  /** The administrator copy could not be started, ended, or did not open its window in time; this window stays. Followed by the administrator copy's exit status in decimal when it ended; nothing when the wait for its window ran out; the system's reason when it could not be started. */
  elevateFailed: 'ELEVATE_FAILED:',
  /** The volume or image is not an NTFS volume whose master file table can be trusted; nothing was read from it. Followed by a space and why the volume cannot be read as NTFS. */
  notNtfs: 'NOT_NTFS:',
  /** The volume or image stopped answering part-way through a read; nothing was kept. Followed by a space and the system's reason. */
  readFailed: 'READ_FAILED:',
} as const;
export type ErrorCode = (typeof ERROR_CODES)[keyof typeof ERROR_CODES];

/** Each code with whether a detail follows it and whether the page shows a message of its own for it. */
export const ERROR_CODE_ENTRIES: readonly { prefix: ErrorCode; hasDetail: boolean; shown: boolean }[] = [
  { prefix: ERROR_CODES.notFound, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.accessDenied, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.busy, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.cancelled, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.trashUnavailable, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.recycleUnavailable, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.mountInside, hasDetail: true, shown: true },
  { prefix: ERROR_CODES.nameTooLong, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.invalidPath, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.notScanned, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.noNode, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.elevateDeclined, hasDetail: false, shown: false },
  { prefix: ERROR_CODES.badScanFile, hasDetail: true, shown: true },
  { prefix: ERROR_CODES.importedScan, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.alreadyExists, hasDetail: true, shown: false },
  { prefix: ERROR_CODES.hresult, hasDetail: true, shown: true },
  { prefix: ERROR_CODES.readOnly, hasDetail: false, shown: false },
  { prefix: ERROR_CODES.outOfMemory, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.notAFile, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.changed, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.outsideScan, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.noDesktop, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.deletedPermanently, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.nameUnreachable, hasDetail: false, shown: true },
  { prefix: ERROR_CODES.elevateFailed, hasDetail: true, shown: true },
  { prefix: ERROR_CODES.notNtfs, hasDetail: true, shown: false },
  { prefix: ERROR_CODES.readFailed, hasDetail: true, shown: false },
];

/** What a view's sizes count: the files' length or their space on disk. */
export const MEASURES = ['size', 'disk'] as const;
export type Measure = (typeof MEASURES)[number];

/** The envelope of each message a window host is posted. */
export const ENVELOPE_KINDS = ['invoke', 'window', 'dialog', 'opener'] as const;
export type EnvelopeKind = (typeof ENVELOPE_KINDS)[number];

/** Window operations that answer with a value. */
export const WINDOW_QUERIES = ['is_maximized'] as const;
export type WindowQuery = (typeof WINDOW_QUERIES)[number];

/** Window operations that answer null. */
export const WINDOW_ACTIONS = ['minimize', 'toggle_maximize', 'close', 'start_move_drag', 'start_resize_drag'] as const;
export type WindowAction = (typeof WINDOW_ACTIONS)[number];

/** The edges and corners a window is resized by. */
export const RESIZE_DIRECTIONS = ['North', 'South', 'West', 'East', 'NorthWest', 'NorthEast', 'SouthWest', 'SouthEast'] as const;
export type ResizeDirection = (typeof RESIZE_DIRECTIONS)[number];

/** The native dialogs. */
export const DIALOG_TYPES = ['message', 'open'] as const;
export type DialogType = (typeof DIALOG_TYPES)[number];

/** The levels of a message dialog. */
export const MESSAGE_LEVELS = ['info', 'warning', 'error'] as const;
export type MessageLevel = (typeof MESSAGE_LEVELS)[number];

/** The limits both sides rely on. */
export const LIMITS = {
  /** Levels below the viewed folder the page asks every view for. */
  viewDepth: 6,
  /** Levels a view goes down at most, whatever depth is asked for. */
  maxViewDepth: 1024,
  /** Most folded items one page of a merged entry's listing holds. */
  maxFoldedPage: 1000,
  /** Only a folder's largest this-many children may be listed on their own; the others are always folded. */
  maxListedChildren: 40,
  /** Share of the viewed folder's size at or below which an item is folded. */
  mergeFraction: 0.0025,
} as const;
