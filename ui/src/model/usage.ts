// How full a drive is, and the usage bar of the panel foot: the rest of the
// drive, the folder shown, and what is free.

import type { DriveInfo } from '../contract/protocol';

/** A share in percent kept inside its track: never below 0 nor past 100. */
export function clampPercent(x: number): number {
  return Number.isFinite(x) ? Math.min(100, Math.max(0, x)) : 0;
}

/**
 * Bytes in use on a drive: what the system reports apart when it does (on
 * Linux the blocks kept for root are used but not free to the user), else
 * everything that is not free.
 */
export function usedBytes(drive: DriveInfo): number {
  return Math.max(0, drive.used ?? drive.total - drive.free);
}

export interface Usage {
  /** Share of the drive used by everything but the current folder, in percent. */
  rest: number;
  /** Share of the current folder, in percent. */
  cur: number;
  free: number;
  total: number;
}

/**
 * The usage bar of the panel foot. Without a drive the folder stands alone:
 * it is the whole bar and nothing is free. The two segments together never
 * pass the track's end, even when the folder counts more bytes than the
 * drive holds (sparse files are counted at their full length).
 */
export function usageOf(viewSize: number, drive: DriveInfo | null): Usage {
  const cur = viewSize;
  const total = drive ? drive.total : cur;
  const used = drive ? usedBytes(drive) : cur;
  const other = Math.max(0, used - cur);
  const free = drive ? Math.max(0, Math.min(drive.free, total)) : 0;
  const share = (x: number) => (total === 0 ? 0 : clampPercent((x / total) * 100));
  const curShare = share(cur);
  return { rest: Math.min(share(other), 100 - curShare), cur: curShare, free, total };
}

/** A width as the usage segments write it. */
export function percentText(x: number): string {
  return `${x.toFixed(2)}%`;
}
