import { describe, expect, it } from 'vitest';
import { addFreed, scanTotal, viewArgs } from '../../src/model/measure';
import type { ScanDone } from '../../src/contract/protocol';
import { wire } from '../fixtures/views';

describe('measure', () => {
  it.each([
    // The default measure sends the request every core understands.
    ['size', undefined, undefined, { path: '/home', depth: 6 }],
    ['disk', undefined, undefined, { path: '/home', depth: 6, measure: 'disk' }],
    ['size', { offset: 100, limit: 100 }, undefined, { path: '/home', depth: 6, offset: 100, limit: 100 }],
    ['disk', { offset: 0, limit: 1000 }, undefined, { path: '/home', depth: 6, offset: 0, limit: 1000, measure: 'disk' }],
    ['disk', undefined, 1, { path: '/home', depth: 1, measure: 'disk' }],
  ] as const)('asks get_view in %s with page %j, depth %j', (measure, page, depth, args) => {
    expect(viewArgs(wire('/home'), measure, page, depth)).toStrictEqual(args);
  });

  const done: ScanDone = { path: wire('/home'), size: 1000, files: 3, dirs: 1, ms: 5, cancelled: false };
  it.each([
    ['size', { disk_size: 4096 }, 1000],
    ['disk', { disk_size: 4096 }, 4096],
    // An older core sends no size on disk: the file size is all there is.
    ['disk', {}, 1000],
    // A sparse file can take less on disk than it holds.
    ['disk', { disk_size: 0 }, 0],
  ] as const)('the scan total in %s with %j is %i', (measure, extra, total) => {
    expect(scanTotal({ ...done, ...extra }, measure)).toBe(total);
  });

  it('sums freed bytes in both measures from nothing on', () => {
    const first = addFreed(undefined, { size: 10, disk: 4096 });
    expect(addFreed(first, { size: 5000, disk: 8192 })).toEqual({ size: 5010, disk: 12288 });
  });
});
