// The two kinds of text the wire carries, told apart at compile time: a
// wire path is an item's identity and goes back to the core unchanged; a
// display text is for the user's eyes only and never goes back. How one is
// made from the other, and why, is model/display.ts's business.

declare const wireBrand: unique symbol;
declare const displayBrand: unique symbol;

/** A path (or name) exactly as the core spells it on the wire: identity, never shown. */
export type WirePath = string & { readonly [wireBrand]: true };

/** Text meant for the user's eyes only. */
export type DisplayText = string & { readonly [displayBrand]: true };
