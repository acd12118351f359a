import { describe, expect, it } from 'vitest';
import { formatSize, makeCountFormatter, plainNumber } from '../../src/model/format';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [812, '812 B'],
    [999, '999 B'],
    [1000, '0.98 KB'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [10239, '10.00 KB'], // 9.999 KB: two decimals are decided before rounding
    [10240, '10.0 KB'],
    [102400, '100 KB'],
    [1023999, '1000 KB'],
    [1024000, '0.98 MB'],
    [123456789, '118 MB'],
    [5492165909, '5.11 GB'],
    [987654321987, '920 GB'],
    [2 ** 60, '1024 PB'], // nothing beyond PB
    [2 ** 63, '8192 PB'],
    // Exact halves round away from zero.
    [1152, '1.13 KB'], // 1.125
    [1160, '1.13 KB'], // 1.1328125
    [10496, '10.3 KB'], // 10.25
    [11776, '11.5 KB'], // 11.5
    [128512, '126 KB'], // 125.5
    [1.5 * 1024 ** 4, '1.50 TB'],
  ])('%d bytes is %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });
});

describe('formatCount', () => {
  it.each([
    [1234567, '1,234,567', '1\u00a0234\u00a0567'],
    [999, '999', '999'],
    [1000, '1,000', '1\u00a0000'],
    [0, '0', '0'],
  ])('%d', (n, en, ru) => {
    expect(makeCountFormatter('en')(n)).toBe(en);
    expect(makeCountFormatter('ru')(n)).toBe(ru);
  });

  it('loads the locale data only when the first count is written, and once', () => {
    const Real = Intl.NumberFormat;
    let made = 0;
    Intl.NumberFormat = function (...args: ConstructorParameters<typeof Real>) {
      made++;
      return new Real(...args);
    } as unknown as typeof Real;
    try {
      const format = makeCountFormatter('ru');
      expect(made).toBe(0);
      expect([format(1000), format(2000)]).toEqual(['1\u00a0000', '2\u00a0000']);
      expect(made).toBe(1);
    } finally {
      Intl.NumberFormat = Real;
    }
  });
});

describe('plainNumber', () => {
  it.each([
    [0.25, '0.25'],
    [76, '76'],
    [1e-7, '0.0000001'],
    [1.0000000005838672e-7, '0.00000010000000005839'],
    [-2e-9, '-0.000000002'],
    [1e21, '1000000000000000000000'],
  ])('%s is written without an exponent', (x, text) => {
    expect(plainNumber(x)).toBe(text);
  });
});
