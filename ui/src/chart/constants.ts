// Geometry and timing constants of the sunburst chart.

export const FULL_TURN = 2 * Math.PI;
/** 12 o'clock: where the first sector of every full circle begins. */
export const START_ANGLE = -Math.PI / 2;
export const MAX_RINGS = 6;
/** Relative thickness of rings 1 to 6: outer rings are thinner. */
export const RING_WEIGHTS: readonly number[] = [1, 0.94, 0.87, 0.8, 0.74, 0.68];
/** Degrees of hue the sectors spread over, centred on the base hue. */
export const HUE_SPAN = 100;
/** Radius of the centre disc before the first layout. */
export const INITIAL_CENTER_RADIUS = 70;

/** Items below this share of the view are drawn but not descended into. */
export const DESCEND_FRACTION = 0.0015;
/** A ring is shown when its items hold at least this share of the view. */
export const RING_MIN_FILL = 0.12;

export const TRANSITION_MS = 620;
/** Ring k starts moving min(45 k, 220) ms after the transition starts. */
export const RING_DELAY_STEP_MS = 45;
export const MAX_RING_DELAY_MS = 220;

/** Per-frame easing factors of the hover emphasis and of the dimming of the others. */
export const HOVER_EASE = 0.22;
export const DIM_EASE = 0.18;
/** An eased value this close to its target counts as arrived. */
export const SETTLE_EPSILON = 0.005;
