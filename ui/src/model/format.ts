// Number formats the page writes: byte counts and item counts.

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB', 'PB'] as const;

/**
 * Decimal notation of a number, never exponent notation (which `String` switches
 * to for very small and very large values).
 */
export function plainNumber(x: number): string {
  const s = String(x);
  if (!/e/i.test(s)) return s;
  if (Math.abs(x) < 1) return x.toFixed(20).replace(/\.?0+$/, '');
  return BigInt(Math.round(x)).toString();
}

/**
 * A byte count as people read it: "812 B", "1.50 KB", "118 MB". Units step at
 * 1000 of the current unit but divide by 1024, so a value never shows four
 * integer digits except at the top unit.
 */
export function formatSize(bytes: number): string {
  if (bytes < 1000) return `${plainNumber(bytes)} B`;
  let v = bytes / 1024;
  let unit = 0;
  while (v >= 1000 && unit < SIZE_UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  const decimals = v >= 100 ? 0 : v >= 10 ? 1 : 2;
  // v is n / 1024^k, an exact binary fraction, and toFixed rounds the exact
  // value with ties going up, which for positive values is half away from zero.
  return `${v.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
}

/**
 * A count formatter with the digit grouping of the page language ("ru", or
 * English for any other).
 */
export function makeCountFormatter(lang: string): (n: number) => string {
  // Making a number format loads the locale's data, about 30 ms in WebKitGTK,
  // and start-up would wait for it though no count is shown until a scan
  // runs: it is made when the first count is written.
  let nf: Intl.NumberFormat | null = null;
  return (n: number) => (nf ??= new Intl.NumberFormat(lang === 'ru' ? 'ru-RU' : 'en-US')).format(n);
}

/** The seconds of the "scanned" message: one decimal, with a point. */
export function scanSeconds(ms: number): string {
  return (ms / 1000).toFixed(1);
}
