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

/** Sectors whose outer arc is shorter than this are not drawn (still pickable). */
export const MIN_DRAWN_ARC_PX = 2.2;
/** Sectors at or below this opacity are not drawn. */
export const MIN_DRAWN_ALPHA = 0.01;
/** A sector emphasised beyond this is drawn apart from the others, over them. */
export const EMPHASIS_DRAWN_ABOVE = 0.02;
/** The faint white outline every sector at rest carries: its opacity and width in layout pixels. */
export const SECTOR_OUTLINE_ALPHA = 0.14;
export const SECTOR_OUTLINE_WIDTH = 0.7;
