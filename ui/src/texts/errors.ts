// Turning a failed command's text into a message for the user.

import { SERVER_REFUSED } from '../dom/served-credential';
import { displayPath, isolate } from '../model/display';
import { separatorOf, type PathStyle } from '../model/paths';
import { ERROR_CODES as E, type ErrorCode } from '../contract/protocol';
import type { TextTable } from './texts';

export interface MappedError {
  /** The message to show. */
  text: string;
  /** Whether restarting elevated could make the operation succeed. */
  canElevate: boolean;
}

interface ErrorRule {
  /** One of the contract's codes, so a code the core cannot send fails type-checking. */
  prefix: ErrorCode;
  canElevate: boolean;
  /** `e` is the whole failure text from its code on. */
  message: (table: TextTable, e: string, style: PathStyle) => string;
}

/** Codes every build produces, in the order they are tried. */
const COMMON_RULES: readonly ErrorRule[] = [
  { prefix: E.accessDenied, canElevate: true, message: (t) => t.errAccess },
  { prefix: E.busy, canElevate: true, message: (t) => t.errBusy },
  { prefix: E.notFound, canElevate: false, message: (t) => t.errNotFound },
  { prefix: E.cancelled, canElevate: false, message: (t) => t.errCancelled },
  { prefix: E.notScanned, canElevate: false, message: (t) => t.errNotScanned },
  { prefix: E.noNode, canElevate: false, message: (t) => t.errNoNode },
  // "HRESULT:0x8027000F" shows the number only: the detail starts after "HRESULT:".
  { prefix: E.hresult, canElevate: false, message: (t, e) => t.errUnknown(e.slice(E.hresult.length)) },
  // The reason (with its place in the file) is the reader's own and shown as it came.
  { prefix: E.badScanFile, canElevate: false, message: (t, e) => t.errBadScanFile(e.slice(E.badScanFile.length).trim()) },
  // An item of a result read from a scan file is on another computer.
  { prefix: E.importedScan, canElevate: false, message: (t) => t.errImported },
  // A folder swapped for a link since the scan, or a file for a folder:
  // rights would change nothing, a rescan shows what is there now.
  { prefix: E.changed, canElevate: false, message: (t) => t.errChanged },
  { prefix: E.outsideScan, canElevate: false, message: (t) => t.errOutsideScan },
  // quillmoor-serve on a machine with no desktop session has no file manager to show anything in.
  { prefix: E.noDesktop, canElevate: false, message: (t) => t.errNoDesktop },
  { prefix: E.outOfMemory, canElevate: false, message: (t) => t.errOutOfMemory },
  // The copy's exit status follows the code when it ended; nothing when the
  // wait ran out, and the system's own words when it could not be started.
  {
    prefix: E.elevateFailed,
    canElevate: false,
    message: (t, e) => {
      const status = e.slice(E.elevateFailed.length).trim();
      return /^\d{1,10}$/.test(status) ? t.errElevateFailedStatus(status) : t.errElevateFailed;
    },
  },
];

/**
 * Reading a scan file says the same codes as deleting with another meaning:
 * the file is what is missing or locked, and rights on this computer change
 * nothing about a file the user picked.
 */
const SCAN_FILE_RULES: readonly ErrorRule[] = [
  { prefix: E.notFound, canElevate: false, message: (t) => t.errScanFileNotFound },
  { prefix: E.accessDenied, canElevate: false, message: (t) => t.errScanFileAccess },
  { prefix: E.notAFile, canElevate: false, message: (t) => t.errScanFileNotAFile },
];

/**
 * Codes that only some platforms produce (the Linux Trash has failures Windows
 * has no code for). A new code needs a rule here and a text key in both tables.
 */
const PLATFORM_RULES: readonly ErrorRule[] = [
  { prefix: E.trashUnavailable, canElevate: false, message: (t) => t.errTrashUnavailable },
  { prefix: E.recycleUnavailable, canElevate: false, message: (t) => t.errRecycleUnavailable },
  // The mount point follows the code as a wire path; the message names it as
  // the user reads it, isolated so that its name cannot reorder the sentence.
  {
    prefix: E.mountInside,
    canElevate: false,
    message: (t, e, style) => t.errMountInside(isolate(displayPath(e.slice(E.mountInside.length), separatorOf(style)))),
  },
  { prefix: E.nameTooLong, canElevate: false, message: (t) => t.errNameTooLong },
  { prefix: E.invalidPath, canElevate: false, message: (t) => t.errInvalidPath },
  // Windows-only: the shell removed the item outright, or would have acted on another item.
  { prefix: E.deletedPermanently, canElevate: false, message: (t) => t.errDeletedPermanently },
  { prefix: E.nameUnreachable, canElevate: false, message: (t) => t.errNameUnreachable },
];

const RULES: readonly ErrorRule[] = [...COMMON_RULES, ...PLATFORM_RULES];

const ERROR_MARK = 'Error:';

/**
 * Strips a leading "...Error:" that a host or runtime may put before the code;
 * only a mark on the first line counts, since later lines are free-form detail.
 */
function stripErrorMark(t: string): string {
  const nl = t.indexOf('\n');
  const firstLineEnd = nl < 0 ? t.length : nl;
  const at = t.lastIndexOf(ERROR_MARK, firstLineEnd - ERROR_MARK.length);
  if (at < 0 || at + ERROR_MARK.length > firstLineEnd) return t.trim();
  return t.slice(at + ERROR_MARK.length).trim();
}

/**
 * The message for a failed command's text, in the given table's language;
 * paths inside it are shown in the given path style.
 */
export function mapErrorIn(table: TextTable, failure: string, style: PathStyle = 'posix'): MappedError {
  return mapWith(RULES, table, failure, style);
}

/** The message for a failure to read a scan file. */
export function mapScanFileErrorIn(table: TextTable, failure: string, style: PathStyle = 'posix'): MappedError {
  return mapWith([...SCAN_FILE_RULES, ...RULES], table, failure, style);
}

function mapWith(rules: readonly ErrorRule[], table: TextTable, failure: string, style: PathStyle): MappedError {
  const e = stripErrorMark(failure);
  // Not the core's but the browser road's: quillmoor-serve refused the tab's key.
  if (e === SERVER_REFUSED) return { text: table.errServedKey, canElevate: false };
  for (const rule of rules) {
    if (e.startsWith(rule.prefix)) return { text: rule.message(table, e, style), canElevate: rule.canElevate };
  }
  return { text: e, canElevate: false };
}
