// The page's arithmetic, kept apart from the DOM so it can be checked on its
// own: accent hues, drive card figures, tilt, tooltip text and placement,
// the usage bar and the entrance delays.

import { formatSize, plainNumber } from './format';
import type { DriveInfo } from './protocol';

/** Accent hues of the drives, in the order of the drive list (and then again). */
const DRIVE_HUES: readonly number[] = [76, 282, 320, 190, 32, 224];
export const DEFAULT_HUE = 76;

/**
 * Accent hue of a scan: that of the drive's card when the scan root lies on a
 * listed drive, otherwise one picked by a 32-bit hash of the path's UTF-16
 * code units, so one folder always gets the same tint.
 */
export function accentHueFor(path: string, index: number): number {
  if (index >= 0) return DRIVE_HUES[index % DRIVE_HUES.length]!;
  let h = 0;
  for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) >>> 0;
  return DRIVE_HUES[h % DRIVE_HUES.length]!;
}

/** The root custom properties that tint the page for a hue. */
export function accentTokens(hue: number): Record<string, string> {
  const h = plainNumber(hue);
  return {
    '--accent': `hsl(${h}, 62%, 58%)`,
    '--tint-1': `hsl(${h}, 22%, 9%)`,
    '--tint-2': '#08080a',
    '--glow': `hsla(${h}, 72%, 52%, 0.1)`,
  };
}

export interface DriveCardLook {
  hue: number;
  /** Custom properties of the card. */
  props: Record<string, string>;
  /** Entrance delay in ms. */
  delay: number;
  used: number;
  percent: number;
  /** More than 90 % used. */
  warn: boolean;
}

/** A share in percent kept inside its track: never below 0 nor past 100. */
function clampPercent(x: number): number {
  return Number.isFinite(x) ? Math.min(100, Math.max(0, x)) : 0;
}

/**
 * Bytes in use on a drive: what the system reports apart when it does (on
 * Linux the blocks kept for root are used but not free to the user), else
 * everything that is not free.
 */
function usedBytes(drive: DriveInfo): number {
  return Math.max(0, drive.used ?? drive.total - drive.free);
}

export function driveCardLook(drive: DriveInfo, index: number): DriveCardLook {
  const used = usedBytes(drive);
  const percent = drive.total === 0 ? 0 : clampPercent((used / drive.total) * 100);
  const hue = DRIVE_HUES[index % DRIVE_HUES.length]!;
  const h = plainNumber(hue);
  return {
    hue,
    props: {
      '--dc': `hsl(${h}, 85%, 62%)`,
      '--dc-soft': `hsla(${h}, 85%, 62%, 0.14)`,
      '--dc-glow': `hsla(${h}, 90%, 60%, 0.16)`,
    },
    delay: Math.min(60 * index, 300),
    used,
    percent,
    warn: percent > 90,
  };
}

/** Tilt and glow position of a card for a pointer at fractions (fx, fy) of its size. */
export function tiltProps(fx: number, fy: number): Record<string, string> {
  return {
    '--mx': `${(fx * 100).toFixed(1)}%`,
    '--my': `${(fy * 100).toFixed(1)}%`,
    '--ry': `${((fx - 0.5) * 6).toFixed(2)}deg`,
    '--rx': `${((0.5 - fy) * 5).toFixed(2)}deg`,
  };
}

/** The tooltip's second line: size, then the share of the viewed folder. */
export function tooltipSub(size: number, viewSize: number, suffix: string): string {
  const share = viewSize === 0 ? 0 : (size / viewSize) * 100;
  return `${formatSize(size)} - ${share.toFixed(share < 1 ? 2 : 1)}${suffix}`;
}

/**
 * Where the tooltip goes: below and right of the pointer, flipped to the
 * other side of it on an axis where it would come within 12 px of the edge.
 */
export function tooltipPosition(
  pointer: { x: number; y: number },
  tip: { w: number; h: number },
  view: { w: number; h: number },
): { x: number; y: number } {
  let x = pointer.x + 16;
  let y = pointer.y + 18;
  if (x + tip.w > view.w - 12) x = pointer.x - tip.w - 16;
  if (y + tip.h > view.h - 12) y = pointer.y - tip.h - 14;
  return { x, y };
}

/** The seconds of the "scanned" message: one decimal, with a point. */
export function scanSeconds(ms: number): string {
  return (ms / 1000).toFixed(1);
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

export const crumbDelay = (k: number): number => Math.min(40 * k, 240);
export const rowDelay = (i: number): number => Math.min(22 * i, 320);
