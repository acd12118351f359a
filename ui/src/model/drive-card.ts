// The look of a drive's card: its hue, its fill and warning, its entrance
// delay, and the tilt that follows the pointer.

import type { DriveInfo } from '../contract/protocol';
import { DRIVE_HUES } from './accent';
import { plainNumber } from './format';
import { clampPercent, usedBytes } from './usage';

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
