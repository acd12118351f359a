// The folder both end-to-end flows scan: four items of known, distinct sizes
// (so the list order is fixed) and one whose name is markup.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// A name that would run script if it were ever taken as markup.
export const XSS = '<img src=x onerror=alert(1)>';

// Writes `bytes` bytes at `rel` under `root`, making folders on the way.
export function fileWriter(root) {
  return (rel, bytes) => {
    const p = path.join(root, rel);
    mkdirSync(path.dirname(p), { recursive: true });
    writeFileSync(p, Buffer.alloc(bytes, 7));
  };
}

// The flows' common items under `root`, the markup-like one named `hostile`;
// returns the writer for more.
export function writeFlowFixture(root, hostile = XSS) {
  const put = fileWriter(root);
  put('Videos/big.mkv', 3_000_000);
  put(hostile, 2_000_000);
  put('Photos/2020/a.jpg', 1_000_000);
  put('Photos/cover.png', 600_000);
  put('notes.txt', 500_000);
  return put;
}
