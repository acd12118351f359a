// Path logic of the page: which drive a folder lies on, breadcrumb labels and
// trails, and the parent used by Up. Pure functions over text; the page picks
// the path form of the system it runs on once (`platformPathStyle`).
//
// Every path here is in wire form (display.ts): its separators and drive
// letters are plain ASCII, so cutting and comparing work on it directly, and
// a label taken from it is decoded for display only at the end.
//
// Windows paths use backslashes and drive roots such as C:\, compared without
// regard to case where the page matches drives. POSIX paths use "/", the root
// is "/", and a drive is a mount point from the drive list, matched whole
// components at a time and byte for byte (names are case-sensitive there).

import { asDisplay, displayPath, displayText, isolate, visibleControls, type DisplayText, type WirePath } from './display';
import type { DriveInfo } from '../contract/protocol';
import { servedCredential } from '../dom/served-credential';

export type PathStyle = 'windows' | 'posix';

/** The separator of a path style. */
export function separatorOf(style: PathStyle): string {
  return style === 'windows' ? '\\' : '/';
}

/**
 * The path form of the system the host runs on. quillmoor-serve says which
 * form its machine uses, since a browser on another system (through a
 * tunnel) cannot guess it from its own; cookies, which any program on another
 * port of the same host can plant, have no say.
 */
export function platformPathStyle(): PathStyle {
  const served = servedCredential();
  if (served) return served.paths;
  if (typeof navigator === 'undefined') return 'posix';
  return /\bWin/i.test(navigator.userAgent || navigator.platform || '') ? 'windows' : 'posix';
}

const sep = separatorOf;

/** Whether two paths name the same folder, as the page compares them. */
export function samePath(a: string, b: string, style: PathStyle): boolean {
  return style === 'windows' ? a.toLowerCase() === b.toLowerCase() : a === b;
}

/**
 * Whether `mount` contains `path` on POSIX: equal, or followed in `path` by a
 * separator ("/home" contains "/home/ann" but not "/homework").
 */
function posixContains(mount: string, path: string): boolean {
  if (mount === '/') return path.startsWith('/');
  const m = mount.endsWith('/') ? mount.slice(0, -1) : mount;
  return path === m || path.startsWith(`${m}/`);
}

/**
 * Index in `drives` of the drive a path lies on, or -1. Windows: the first
 * drive whose root, upper-cased, begins the upper-cased path. POSIX: the
 * deepest mount point containing the path, since "/" contains everything.
 */
export function driveIndexFor(drives: readonly DriveInfo[], path: string, style: PathStyle): number {
  if (style === 'windows') {
    const p = path.toUpperCase();
    return drives.findIndex((d) => p.startsWith(d.path.toUpperCase()));
  }
  let best = -1;
  drives.forEach((d, i) => {
    if (d.path === '' || !posixContains(d.path, path)) return;
    if (best < 0 || d.path.length > drives[best]!.path.length) best = i;
  });
  return best;
}

/**
 * The short form of a drive's path shown on its card and in the usage line:
 * C: for C:\ (its first backslash removed), the mount point itself on POSIX.
 */
export function driveShortName(drive: DriveInfo, style: PathStyle): DisplayText {
  return displayPath(style === 'windows' ? drive.path.replace('\\', '') : drive.path, sep(style));
}

/**
 * Whether a path is a bare drive root: on Windows one ASCII letter, a colon and
 * at most one backslash; on POSIX "/" or the mount point of `drive`.
 */
export function isDriveRoot(path: string, style: PathStyle, drive?: DriveInfo | null): boolean {
  if (style === 'windows') return /^[A-Za-z]:\\?$/.test(path);
  return path === '/' || (!!drive && drive.path !== '' && path === drive.path);
}

/** Last non-empty segment of a path, or the path itself when it has none. */
function lastSegment(path: string, style: PathStyle): string {
  const parts = path.split(sep(style)).filter((s) => s !== '');
  return parts[parts.length - 1] ?? path;
}

/**
 * Display label of a path. The scan root, when it is the root of the current
 * drive, is named after the drive: "System (C:)" on Windows (the label used
 * unchanged, even when empty); "label (/home)" on POSIX, or the mount point
 * alone when the drive has no label. Anything else shows its last segment.
 * Each piece is isolated, so a hostile label or name cannot reorder the rest.
 */
export function crumbLabel(path: string, scanRoot: string, drive: DriveInfo | null, style: PathStyle): DisplayText {
  if (drive && path === scanRoot && isDriveRoot(path, style, drive)) {
    const label = isolate(visibleControls(drive.label));
    if (style === 'windows') return asDisplay(`${label} (${driveShortName(drive, style)})`);
    const mount = displayPath(drive.path, sep(style));
    return drive.label === '' ? mount : asDisplay(`${label} (${mount})`);
  }
  return displayText(lastSegment(path, style));
}

export interface Crumb<P extends string = string> {
  label: DisplayText;
  path: P;
}

/** The breadcrumb trail from the scan root down to the current folder. */
export function crumbTrail<P extends string>(scanRoot: P, currentPath: P, drive: DriveInfo | null, style: PathStyle): Crumb<P>[] {
  const s = sep(style);
  const crumbs: Crumb<P>[] = [{ label: crumbLabel(scanRoot, scanRoot, drive, style), path: scanRoot }];
  const pieces = currentPath.slice(scanRoot.length).split(s).filter((p) => p !== '');
  let built = scanRoot.endsWith(s) ? scanRoot.slice(0, -1) : scanRoot;
  for (const piece of pieces) {
    built = `${built}${s}${piece}`;
    crumbs.push({ label: displayText(piece), path: built as P });
  }
  return crumbs;
}

/**
 * The folder Up goes to from `currentPath`, never above the scan root; null
 * when there is nothing to climb (no folder shown, or the scan root itself).
 */
export function parentFolder<P extends string>(currentPath: P, scanRoot: P, style: PathStyle): P | null {
  if (currentPath === '' || samePath(currentPath, scanRoot, style)) return null;
  const p = currentPath.lastIndexOf(sep(style));
  let parent: string;
  if (style === 'windows') {
    // C:\Users climbs to the scan root, never to the bare "C:".
    parent = p > 2 ? currentPath.slice(0, p) : scanRoot;
  } else {
    // /usr climbs to "/", not to "".
    parent = p > 0 ? currentPath.slice(0, p) : '/';
  }
  return parent.length < scanRoot.length ? scanRoot : (parent as P);
}
