// The page's accent: each drive has a hue, a scan takes that of its drive
// (or one of its own, always the same for one folder), and the hue tints the
// page through a few root custom properties.

import { plainNumber } from './format';

/** Accent hues of the drives, in the order of the drive list (and then again). */
export const DRIVE_HUES: readonly number[] = [76, 282, 320, 190, 32, 224];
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
