// Entrance delays: the crumbs and the list's rows come in one after another,
// the later ones all at once after a short while.

export const crumbDelay = (k: number): number => Math.min(40 * k, 240);
export const rowDelay = (i: number): number => Math.min(22 * i, 320);
