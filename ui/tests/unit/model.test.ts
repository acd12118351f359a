import { describe, expect, it } from 'vitest';
import { categoryColor, categoryIcon, CATEGORY_COLORS, fileCategory } from '../../src/model/categories';
import { CATEGORY_ICONS } from '../../src/dom/icons';
import { accentHueFor, accentTokens } from '../../src/model/accent';
import { driveCardLook, tiltProps } from '../../src/model/drive-card';
import { crumbDelay, rowDelay } from '../../src/model/entrance';
import { scanSeconds } from '../../src/model/format';
import { tooltipPosition, tooltipSub } from '../../src/model/tooltip';
import { usageOf } from '../../src/model/usage';
import type { DriveInfo } from '../../src/contract/protocol';
import { wire } from '../fixtures/views';

const GB = 1024 ** 3;
const drive = (total: number, free: number): DriveInfo => ({ path: wire('C:\\'), label: '', total, free, removable: false });

/** The hash the hue of a folder off every drive comes from, written the long way. */
function referenceHash(path: string): number {
  let h = 0n;
  for (let i = 0; i < path.length; i++) h = (h * 31n + BigInt(path.charCodeAt(i))) % 2n ** 32n;
  return Number(h);
}

describe('accentHueFor', () => {
  it.each([
    [0, 76], [1, 282], [5, 224], [6, 76], [13, 282],
  ])('drive %i gets hue %i', (index, hue) => {
    expect(accentHueFor('ignored', index)).toBe(hue);
  });

  it.each(['\\\\server\\share', '/srv/data', 'Ω/папка/🎵', 'x'.repeat(500), ''])('hashes %s with 32-bit wrap-around', (path) => {
    const hues = [76, 282, 320, 190, 32, 224];
    expect(accentHueFor(path, -1)).toBe(hues[referenceHash(path) % 6]);
  });
});

it('accentTokens', () => {
  expect(accentTokens(282)).toEqual({
    '--accent': 'hsl(282, 62%, 58%)',
    '--tint-1': 'hsl(282, 22%, 9%)',
    '--tint-2': '#08080a',
    '--glow': 'hsla(282, 72%, 52%, 0.1)',
  });
});

describe('driveCardLook', () => {
  it.each([
    // index, total, free -> hue, delay, percent, warn
    [0, 100, 50, 76, 0, 50, false],
    [5, 100, 10, 224, 300, 90, false],
    [6, 1000, 99, 76, 300, 90.1, true],
    [2, 0, 0, 320, 120, 0, false],
  ])('drive %i of %i bytes, %i free', (index, total, free, hue, delay, percent, warn) => {
    const look = driveCardLook(drive(total, free), index);
    expect([look.hue, look.delay, Number(look.percent.toFixed(6)), look.warn]).toEqual([hue, delay, percent, warn]);
  });

  it('colours the card with its hue', () => {
    expect(driveCardLook(drive(1, 1), 1).props).toEqual({
      '--dc': 'hsl(282, 85%, 62%)',
      '--dc-soft': 'hsla(282, 85%, 62%, 0.14)',
      '--dc-glow': 'hsla(282, 90%, 60%, 0.16)',
    });
  });
});

it('tiltProps', () => {
  expect(tiltProps(0.25, 1)).toEqual({ '--mx': '25.0%', '--my': '100.0%', '--ry': '-1.50deg', '--rx': '-2.50deg' });
  expect(tiltProps(0.5, 0.5)).toEqual({ '--mx': '50.0%', '--my': '50.0%', '--ry': '0.00deg', '--rx': '0.00deg' });
});

describe('tooltip', () => {
  it.each([
    [5, 1000, '5 B - 0.50'],
    [12345, 100000, '12.1 KB - 12.3'],
    [0, 0, '0 B - 0.00'],
    [1000, 1000, '0.98 KB - 100.0'],
  ])('%i of %i', (size, total, expected) => {
    expect(tooltipSub(size, total, '% of this level')).toBe(`${expected}% of this level`);
  });

  it.each([
    // pointer, tip, window -> place
    [{ x: 100, y: 100 }, { w: 200, h: 50 }, { w: 1000, h: 700 }, { x: 116, y: 118 }],
    // 100 px from the right edge: the tip's right edge 16 px left of the pointer.
    [{ x: 900, y: 100 }, { w: 200, h: 50 }, { w: 1000, h: 700 }, { x: 684, y: 118 }],
    [{ x: 100, y: 650 }, { w: 200, h: 50 }, { w: 1000, h: 700 }, { x: 116, y: 586 }],
    // Exactly fitting (12 px left free) stays below and right.
    [{ x: 772, y: 620 }, { w: 200, h: 50 }, { w: 1000, h: 700 }, { x: 788, y: 638 }],
    [{ x: 773, y: 621 }, { w: 200, h: 50 }, { w: 1000, h: 700 }, { x: 557, y: 557 }],
  ])('placed beside %o', (pointer, tip, view, expected) => {
    expect(tooltipPosition(pointer, tip, view)).toEqual(expected);
  });
});

it.each([[2345, '2.3'], [50, '0.1'], [0, '0.0'], [61_960, '62.0']])('scanSeconds(%i)', (ms, s) => {
  expect(scanSeconds(ms)).toBe(s);
});

describe('usageOf', () => {
  it('a folder on a drive: the rest of the used space, then the folder', () => {
    const u = usageOf(50 * GB, drive(500 * GB, 100 * GB));
    expect(u).toEqual({ rest: 70, cur: 10, free: 100 * GB, total: 500 * GB });
  });
  it('a folder off every drive is the whole bar', () => {
    expect(usageOf(123, null)).toEqual({ rest: 0, cur: 100, free: 0, total: 123 });
  });
  it('an empty folder off every drive divides by nothing', () => {
    expect(usageOf(0, null)).toEqual({ rest: 0, cur: 0, free: 0, total: 0 });
  });
  it('a folder larger than the drive reports as used leaves no other use', () => {
    expect(usageOf(80, drive(100, 40)).rest).toBe(0);
  });
  it.each([
    // view size, drive (total, free, used) -> rest, cur, free shown
    ['sparse files counting eight times the drive', 800, { total: 100, free: 40 }, 0, 100, 40],
    ['a folder of 90 on a drive of 100 with 40 free', 90, { total: 100, free: 40 }, 0, 90, 40],
    ['used reported apart (blocks kept for root)', 10, { total: 100, free: 30, used: 60 }, 50, 10, 30],
    ['used past the total', 10, { total: 100, free: 0, used: 150 }, 90, 10, 0],
    ['free past the total', 0, { total: 100, free: 500 }, 0, 0, 100],
  ])('%s: the segments stay inside the track', (_, size, d, rest, cur, free) => {
    const u = usageOf(size, { ...drive(d.total, d.free), ...('used' in d ? { used: d.used } : {}) });
    expect({ rest: u.rest, cur: u.cur, free: u.free }).toEqual({ rest, cur, free });
    expect(u.rest + u.cur).toBeLessThanOrEqual(100);
  });
});

describe('drive card fill', () => {
  it.each([
    // total, free, used -> used shown, percent
    [100, 40, undefined, 60, 60],
    [100, 17, 60, 60, 60],
    [100, 0, 813, 813, 100],
    [100, 150, undefined, 0, 0],
  ])('total %i, free %i, used %s', (total, free, used, usedShown, percent) => {
    const look = driveCardLook({ ...drive(total, free), ...(used === undefined ? {} : { used }) }, 0);
    expect([look.used, look.percent]).toEqual([usedShown, percent]);
  });
});

it('entrance delays', () => {
  expect([0, 1, 6, 7].map(crumbDelay)).toEqual([0, 40, 240, 240]);
  expect([0, 14, 15, 100].map(rowDelay)).toEqual([0, 308, 320, 320]);
});

describe('fileCategory', () => {
  it.each<[string, boolean, boolean, string]>([
    ['photo.JPG', false, false, 'image'],
    ['backup.tar.gz', false, false, 'archive'],
    ['clip.ts', false, false, 'code'],
    ['movie.mkv', false, false, 'video'],
    ['.bashrc', false, false, 'file'],
    ['Makefile', false, false, 'file'],
    ['trailing.', false, false, 'file'],
    ['x.zip', true, false, 'folder'],
    ['a.mp3', false, true, 'rest'],
    ['', false, true, 'rest'],
    ['disk.QCOW2', false, false, 'disk'],
    ['font.woff2', false, false, 'font'],
    ['toString', false, false, 'file'],
    ['x.constructor', false, false, 'file'],
  ])('%s (dir %s, merged %s) is %s', (name, dir, merged, category) => {
    expect(fileCategory(name, dir, merged)).toBe(category);
  });
});

it('every category has a colour and a glyph; unknown keys fall back to file', () => {
  expect(Object.keys(CATEGORY_ICONS).sort()).toEqual(Object.keys(CATEGORY_COLORS).sort());
  expect(categoryColor('rest')).toBe('#78828e');
  expect(categoryColor('nonsense')).toBe('#9aa5b2');
  expect(categoryColor('__proto__')).toBe('#9aa5b2');
  expect(categoryIcon('nonsense')).toBe(CATEGORY_ICONS.file);
});
