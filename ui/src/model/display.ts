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
// compile time. A display text cannot disguise itself: the characters that
// reorder, hide or break a name without being seen (U+202E and its kin, the
// zero-width ones, line breaks) are shown as small marked codes such as
// "⟨RLO⟩". Display texts are also made safe to put beside other text: a name
// holding right-to-left letters must never reorder what stands around it.
//
// Only what is shown changes: the wire path, the item's identity, keeps
// every character.

import type { ViewNode } from '../contract/protocol';
import type { DisplayText, WirePath } from '../contract/text-kinds';

// The two kinds are declared with the wire's records, which carry them;
// this is where they are made and shown.
export type { DisplayText, WirePath };

/** Code points U+10FF80..U+10FFFF stand for one byte each (the low eight bits). */
const ESCAPE_BASE = 0x10ff00;
const ESCAPE_FIRST = 0x10ff80;

/** Any escaped byte: the surrogate pair of a code point in U+10FF80..U+10FFFF. */
const HAS_ESCAPE = /\uDBFF[\uDF80-\uDFFF]/;

const decoder = new TextDecoder('utf-8', { fatal: false });
const encoder = new TextEncoder();

/**
 * A wire text as text: escaped bytes become bytes again, and the whole is
 * decoded as UTF-8, each maximal invalid subsequence read as one U+FFFD (the
 * way TextDecoder replaces). This is how the core names items in a view; it
 * is not yet fit to show (see `visibleControls`).
 */
export function decodedText(wire: WirePath | string): string {
  if (!HAS_ESCAPE.test(wire)) return wire;
  const bytes: number[] = [];
  for (const ch of wire) {
    const cp = ch.codePointAt(0)!;
    if (cp >= ESCAPE_FIRST) {
      bytes.push(cp - ESCAPE_BASE);
    } else {
      for (const b of encoder.encode(ch)) bytes.push(b);
    }
  }
  return decoder.decode(new Uint8Array(bytes));
}

/**
 * The marked code shown for each character that could make a name read as
 * something else; any other character in `HIDDEN` is shown as its number.
 *
 * - Bidirectional controls: embeddings, overrides, isolates and marks would
 *   reorder the name itself ("evil<RLO>gpj.exe" reads "evilexe.jpg").
 * - Invisible characters with no role in any script (zero-width space, word
 *   joiner, the invisible operators, the byte-order mark, the soft hyphen, the
 *   deprecated shaping controls, the annotation marks, and the unassigned
 *   code points among them that a browser would draw as nothing): a name
 *   differing from another only by one of them would look the same.
 * - Line and paragraph breaks and the other C0/C1 controls: a break in a
 *   name would start a new line of the confirmation, where the rest of its
 *   text could pose as the program's own words, and a paragraph break ends
 *   any isolate around it.
 *
 * The zero-width joiner and non-joiner are left as they are: Persian, the
 * Indic scripts and emoji sequences need them in ordinary names, and they
 * can neither reorder a name nor break it.
 */
const MARK_NAMES: ReadonlyMap<number, string> = new Map([
  [0x0009, 'TAB'],
  [0x000a, 'LF'],
  [0x000d, 'CR'],
  [0x0085, 'NEL'],
  [0x00ad, 'SHY'],
  [0x061c, 'ALM'],
  [0x200b, 'ZWSP'],
  [0x200e, 'LRM'],
  [0x200f, 'RLM'],
  [0x2028, 'LS'],
  [0x2029, 'PS'],
  [0x202a, 'LRE'],
  [0x202b, 'RLE'],
  [0x202c, 'PDF'],
  [0x202d, 'LRO'],
  [0x202e, 'RLO'],
  [0x2060, 'WJ'],
  [0x2066, 'LRI'],
  [0x2067, 'RLI'],
  [0x2068, 'FSI'],
  [0x2069, 'PDI'],
  [0xfeff, 'BOM'],
]);

/** Every character shown as a marked code. None is a surrogate, so pairs are never split. */
const HIDDEN = /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u200B\u200E\u200F\u2028-\u202E\u2060-\u206F\uFEFF\uFFF0-\uFFFB]/g;

function markOf(ch: string): string {
  const cp = ch.charCodeAt(0);
  const name = MARK_NAMES.get(cp) ?? `U+${cp.toString(16).toUpperCase().padStart(4, '0')}`;
  return `\u27E8${name}\u27E9`;
}

/**
 * Text from outside (a name as a view gives it, a drive's label, a message
 * of the core) as the user may see it: each character that could disguise
 * it is replaced by its marked code, such as "⟨RLO⟩". Text holding none is
 * returned unchanged. The one function every shown name passes through.
 */
export function visibleControls(text: string): DisplayText {
  return text.replace(HIDDEN, markOf) as DisplayText;
}

/**
 * What the user reads for a wire text: decoded (invalid bytes as U+FFFD),
 * then its disguising characters made visible.
 */
export function displayText(wire: WirePath | string): DisplayText {
  return visibleControls(decodedText(wire));
}

/**
 * A view as the page shows it, every name passed through `visibleControls`
 * as the view arrives, so the row, its tooltip, the chart's labels, the
 * confirmation and the toast all show one form. Paths, the items' identity,
 * stay as the core sent them. A node whose names need nothing is kept as it
 * is, not copied.
 */
export function visibleNames(view: ViewNode): ViewNode {
  const name = visibleControls(view.name);
  let children = view.children;
  children.forEach((child, i) => {
    const shown = visibleNames(child);
    if (shown === child) return;
    if (children === view.children) children = [...view.children];
    children[i] = shown;
  });
  return name === view.name && children === view.children ? view : { ...view, name, children };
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
