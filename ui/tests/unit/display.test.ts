import { describe, expect, it } from 'vitest';
import { displayPath, displayText, isolate, ownText, visibleControls, visibleNames, type DisplayText, type WirePath } from '../../src/model/display';
import type { ViewNode } from '../../src/contract/protocol';

/** The wire form of one byte that is not valid text on its own. */
const esc = (...bytes: number[]): string => bytes.map((b) => String.fromCodePoint(0x10ff00 + b)).join('');
const FFFD = '\uFFFD';
const FSI = '\u2068';
const PDI = '\u2069';
const RLO = '\u202E';

describe('displayText', () => {
  it.each([
    ['valid text stays as it is', 'photo.jpg', 'photo.jpg'],
    ['valid non-ASCII text stays as it is', 'Фото/été/🎵', 'Фото/été/🎵'],
    ['a lone invalid byte', `a${esc(0xff)}b`, `a${FFFD}b`],
    ['a cut-off four-byte sequence is one maximal subpart', `${esc(0xf0, 0x9f, 0x98)}b`, `${FFFD}b`],
    ['a lead byte before an ASCII character', `${esc(0xc3)}(`, `${FFFD}(`],
    ['an encoded surrogate is three invalid bytes', esc(0xed, 0xa0, 0x80), FFFD.repeat(3)],
    ['an overlong form is four invalid bytes', esc(0xf0, 0x80, 0x80, 0x80), FFFD.repeat(4)],
    ['invalid bytes between valid text', `abc${esc(0x80)}é`, `abc${FFFD}é`],
    ['a real U+10FF80 (escaped byte by byte) round-trips', esc(0xf4, 0x8f, 0xbe, 0x80), '\u{10FF80}'],
    ['real U+10FFC3 U+10FFA9 round-trip', esc(0xf4, 0x8f, 0xbf, 0x83, 0xf4, 0x8f, 0xbe, 0xa9), '\u{10FFC3}\u{10FFA9}'],
    ['escapes of the bytes of "é" read as "é"', esc(0xc3, 0xa9), 'é'],
  ])('%s', (_, wire, shown) => {
    expect(displayText(wire)).toBe(shown);
  });

  it('two names that differ only in invalid bytes look alike but stay two identities', () => {
    const a = `x${esc(0xfe)}` as WirePath;
    const b = `x${esc(0xff)}` as WirePath;
    expect(displayText(a)).toBe(displayText(b));
    expect(a).not.toBe(b);
  });

  it('keeps the two kinds apart at compile time', () => {
    const path = 'a' as WirePath;
    // @ts-expect-error a display text is never a path to act on
    const back: WirePath = displayText(path);
    // @ts-expect-error a path is never shown without its display form
    const shown: DisplayText = path;
    expect([back, shown]).toEqual(['a', 'a']);
  });
});

describe('isolation of names', () => {
  it.each([
    ['an ordinary name is unchanged', 'photo.jpg', 'photo.jpg'],
    ['a right-to-left override is wrapped', `evil${RLO}gpj.exe`, `${FSI}evil${RLO}gpj.exe${PDI}`],
    ['right-to-left letters are wrapped', 'שלום.txt', `${FSI}שלום.txt${PDI}`],
    ['a stray pop-isolate cannot close the wrapper', `a${PDI}${RLO}b`, `${FSI}a${RLO}b${PDI}`],
    ['an isolate the name opens is closed inside it', 'x\u2067y', `${FSI}x\u2067y${PDI}${PDI}`],
    ['a balanced isolate inside is kept', 'x\u2067y\u2069z', `${FSI}x\u2067y\u2069z${PDI}`],
  ])('%s', (_, name, isolated) => {
    expect(isolate(name as DisplayText)).toBe(isolated);
  });

  it('an element showing only the name gets it balanced, without a wrapper', () => {
    expect(ownText(`a${PDI}${RLO}b` as DisplayText)).toBe(`a${RLO}b`);
    expect(ownText('plain' as DisplayText)).toBe('plain');
  });

  it.each([
    ['/home/ann/photo.jpg', '/', '/home/ann/photo.jpg'],
    [`/home/\u05E9\u05DC\u05D5\u05DD.txt/sub`, '/', `/home/${FSI}\u05E9\u05DC\u05D5\u05DD.txt${PDI}/sub`],
    [`C:\\Users\\\u05E9\u05DC\u05D5\u05DD${RLO}x`, '\\', `C:\\Users\\${FSI}\u05E9\u05DC\u05D5\u05DD\u27E8RLO\u27E9x${PDI}`],
    [`/data/${esc(0xff)}`, '/', `/data/${FFFD}`],
  ])('displayPath(%j) isolates each component on its own', (wire, sep, shown) => {
    expect(displayPath(wire, sep)).toBe(shown);
  });
});

/** The marked code a control is shown as. */
const mark = (code: string): string => `\u27E8${code}\u27E9`;

describe('controls shown, not obeyed', () => {
  it.each([
    ['\u061C', 'ALM'],
    ['\u200E', 'LRM'],
    ['\u200F', 'RLM'],
    ['\u202A', 'LRE'],
    ['\u202B', 'RLE'],
    ['\u202C', 'PDF'],
    ['\u202D', 'LRO'],
    ['\u202E', 'RLO'],
    ['\u2066', 'LRI'],
    ['\u2067', 'RLI'],
    ['\u2068', 'FSI'],
    ['\u2069', 'PDI'],
    // Invisible, with no part in any script: names differing by one look alike.
    ['\u200B', 'ZWSP'],
    ['\u2060', 'WJ'],
    ['\uFEFF', 'BOM'],
    ['\u00AD', 'SHY'],
    ['\u2062', 'U+2062'],
    ['\u206E', 'U+206E'],
    ['\u2065', 'U+2065'],
    ['\uFFF9', 'U+FFF9'],
    // Breaks would start a new line of the confirmation, or end an isolate.
    ['\n', 'LF'],
    ['\r', 'CR'],
    ['\t', 'TAB'],
    ['\u0085', 'NEL'],
    ['\u2028', 'LS'],
    ['\u2029', 'PS'],
    ['\u001B', 'U+001B'],
    ['\u007F', 'U+007F'],
  ])('%j is shown as its code %s', (ch, code) => {
    expect(visibleControls(`a${ch}b`)).toBe(`a${mark(code)}b`);
  });

  it.each([
    ['an override reads as written', `evil${RLO}gpj.exe`, `evil${mark('RLO')}gpj.exe`],
    ['controls side by side each get a code', '\u202D\u202E\u202C', `${mark('LRO')}${mark('RLO')}${mark('PDF')}`],
    ['a stray pop-isolate is shown too', `a${PDI}b${FSI}`, `a${mark('PDI')}b${mark('FSI')}`],
    ['a line break cannot pose as a new line', 'x.exe\n\nphoto.jpg', `x.exe${mark('LF')}${mark('LF')}photo.jpg`],
    ['beside right-to-left letters', `\u05D0${RLO}\u05D1`, `\u05D0${mark('RLO')}\u05D1`],
    ['surrogate pairs around a control stay whole', `\u{1F3B5}${RLO}\u{10FF80}`, `\u{1F3B5}${mark('RLO')}\u{10FF80}`],
  ])('%s', (_, text, shown) => {
    expect(visibleControls(text)).toBe(shown);
  });

  it.each([
    ['plain ASCII', 'photo.jpg'],
    ['other scripts and emoji', 'Фото été 🎵 \u{10FF80}'],
    ['a replacement character standing for bytes that are not text', 'bad\uFFFD.bin'],
    ['right-to-left letters (isolated elsewhere, never marked)', '\u05E9\u05DC\u05D5\u05DD.txt'],
    ['a joiner building an emoji sequence', '\u{1F469}\u200D\u{1F469}\u200D\u{1F467}.png'],
    ['a non-joiner inside a Persian word', '\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt'],
    ['an angle bracket the name really has', '\u27E8RLO\u27E9.txt'],
  ])('%s is shown unchanged', (_, text) => {
    expect(visibleControls(text)).toBe(text);
  });

  it('a wire text is decoded before its controls are found', () => {
    // The three bytes of U+202E, each escaped: read as one RLO, and shown as such.
    expect(displayText(`evil${esc(0xe2, 0x80, 0xae)}gpj.exe`)).toBe(`evil${mark('RLO')}gpj.exe`);
    expect(displayText(`a${RLO}${esc(0xff)}`)).toBe(`a${mark('RLO')}${FFFD}`);
  });
});

describe('a view as shown', () => {
  const node = (name: string, path: string, children: ViewNode[] = []): ViewNode => ({
    name: name as DisplayText,
    path: path as WirePath,
    size: 1,
    dir: children.length > 0,
    merged: 0,
    children,
  });

  it('shows every name at every depth marked, and keeps every path as the core sent it', () => {
    const deep = node(`c${RLO}`, `/r/a/b${RLO}/c${RLO}`);
    const view = node('/r', '/r', [node('a', '/r/a', [node(`b${RLO}`, `/r/a/b${RLO}`, [deep])]), node('z', '/r/z')]);
    const shown = visibleNames(view);
    const flat = (n: ViewNode): [string, string][] => [[n.name, n.path], ...n.children.flatMap(flat)];
    expect(flat(shown)).toEqual([
      ['/r', '/r'],
      ['a', '/r/a'],
      [`b${mark('RLO')}`, `/r/a/b${RLO}`],
      [`c${mark('RLO')}`, `/r/a/b${RLO}/c${RLO}`],
      ['z', '/r/z'],
    ]);
    // What the host sent is left as it was.
    expect(deep.name).toBe(`c${RLO}`);
  });
});
