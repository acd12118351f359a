// The chart's tooltip: its second line and where it goes beside the pointer.

import { formatSize } from './format';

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
