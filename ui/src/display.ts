// Two kinds of text meet in the page, and mixing them up either shows the
// user garbage or acts on the wrong file:
//
// - a wire path (`WirePath`) names exactly one item. The core writes a
//   file-system name as UTF-8, except that every byte that is not part of a
//   valid UTF-8 sequence, and every byte of a code point in U+10FF80..U+10FFFF,
//   is written as the single code point U+10FF00 + byte. Such a path is sent
//   back to the core unchanged, used as a key and compared; it is never shown.
// - a display text (`DisplayText`) is what the user reads: the bytes decoded
//   with U+FFFD where they are not valid UTF-8. It never goes back to the core.
//
// Both are branded strings, so a function that takes one rejects the other at
// compile time. Display texts are also made safe to put beside other text:
// a name holding bidirectional controls (U+202E and its kin) or right-to-left
// letters must never reorder what stands around it.

declare const wireBrand: unique symbol;
declare const displayBrand: unique symbol;

/** A path (or name) exactly as the core spells it on the wire: identity, never shown. */
export type WirePath = string & { readonly [wireBrand]: true };

/** Text meant for the user's eyes only. */
export type DisplayText = string & { readonly [displayBrand]: true };

/** Code points U+10FF80..U+10FFFF stand for one byte each (the low eight bits). */
const ESCAPE_BASE = 0x10ff00;
const ESCAPE_FIRST = 0x10ff80;

/** Any escaped byte: the surrogate pair of a code point in U+10FF80..U+10FFFF. */
const HAS_ESCAPE = /\uDBFF[\uDF80-\uDFFF]/;

const decoder = new TextDecoder('utf-8', { fatal: false });
const encoder = new TextEncoder();

/**
 * What the user reads for a wire text: escaped bytes become bytes again, and
 * the whole is decoded as UTF-8, each maximal invalid subsequence shown as one
 * U+FFFD (the way TextDecoder replaces). A text without escapes is already
 * what it shows.
 */
export function displayText(wire: WirePath | string): DisplayText {
  if (!HAS_ESCAPE.test(wire)) return wire as DisplayText;
  const bytes: number[] = [];
  for (const ch of wire) {
    const cp = ch.codePointAt(0)!;
    if (cp >= ESCAPE_FIRST) {
      bytes.push(cp - ESCAPE_BASE);
    } else {
      for (const b of encoder.encode(ch)) bytes.push(b);
    }
  }
  return decoder.decode(new Uint8Array(bytes)) as DisplayText;
}

/** Text the page made itself (labels it composed from display texts). */
export function asDisplay(text: string): DisplayText {
  return text as DisplayText;
}

const LRI = 0x2066;
const RLI = 0x2067;
const FSI = '\u2068';
const PDI = '\u2069';

/**
 * Characters that can move text they do not belong to: the explicit
 * embedding, override, isolate and mark controls, and letters of the
 * right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo and the others
 * of U+0590..U+08FF, their presentation forms, and the right-to-left blocks
 * of the supplementary planes).
 */
const BIDI_SENSITIVE =
  /[\u0590-\u08FF\u200E\u200F\u202A-\u202E\u2066-\u2069\uFB1D-\uFDFF\uFE70-\uFEFF]|[\uD802\uD803\uD83A\uD83B][\uDC00-\uDFFF]/;

/**
 * A text with its isolates balanced: a pop-isolate that closes nothing of the
 * text's own would close an isolate around it, so it is dropped, and every
 * isolate the text opens is closed at its end.
 */
function balanced(text: string): string {
  let open = 0;
  let out = '';
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (cp === LRI || cp === RLI || ch === FSI) open += 1;
    else if (ch === PDI) {
      if (open === 0) continue;
      open -= 1;
    }
    out += ch;
  }
  return out + PDI.repeat(open);
}

/**
 * A display text made safe to stand inside a longer text: when it holds
 * anything that could reorder its surroundings it is wrapped in
 * first-strong-isolate ... pop-directional-isolate (U+2068 ... U+2069), so it
 * is laid out on its own; ordinary names come back unchanged.
 */
export function isolate(text: DisplayText): DisplayText {
  if (!BIDI_SENSITIVE.test(text)) return text;
  return `${FSI}${balanced(text)}${PDI}` as DisplayText;
}

/**
 * A display text to be shown as an element's whole content. The element is
 * laid out as an isolate by the style sheet; balancing keeps a stray
 * pop-isolate in the name from closing it.
 */
export function ownText(text: DisplayText): string {
  return BIDI_SENSITIVE.test(text) ? balanced(text) : text;
}

/**
 * A whole path for the user: each component decoded and isolated on its own,
 * so a name cannot reorder the folders around it.
 */
export function displayPath(wire: WirePath | string, sep: string): DisplayText {
  const text = displayText(wire);
  if (!BIDI_SENSITIVE.test(text)) return text;
  return text
    .split(sep)
    .map((part) => (part === '' ? part : isolate(part as DisplayText)))
    .join(sep) as DisplayText;
}
