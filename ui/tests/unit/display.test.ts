import { describe, expect, it } from 'vitest';
import { displayPath, displayText, isolate, ownText, type DisplayText, type WirePath } from '../../src/display';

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
    [`/home/evil${RLO}gpj.exe/sub`, '/', `/home/${FSI}evil${RLO}gpj.exe${PDI}/sub`],
    [`C:\\Users\\evil${RLO}x`, '\\', `C:\\Users\\${FSI}evil${RLO}x${PDI}`],
    [`/data/${esc(0xff)}`, '/', `/data/${FFFD}`],
  ])('displayPath(%j) isolates each component on its own', (wire, sep, shown) => {
    expect(displayPath(wire, sep)).toBe(shown);
  });
});
