// Bundles the page into exactly three files (index.html, one ES module, one
// style sheet) plus assets.txt naming them, for the executable to embed.
//
//   node scripts/build.mjs [--out DIR] [--dev]
//
// DIR defaults to ./dist. Its previous contents are removed first so that
// stale hashed files never linger next to the new ones.

import { build } from 'esbuild';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const outIdx = args.indexOf('--out');
const outDir = path.resolve(outIdx >= 0 ? args[outIdx + 1] : path.join(uiDir, 'dist'));
const dev = args.includes('--dev');

await mkdir(outDir, { recursive: true });
for (const entry of await readdir(outDir)) await rm(path.join(outDir, entry), { recursive: true, force: true });

const result = await build({
  absWorkingDir: uiDir,
  entryPoints: ['src/main.ts'],
  bundle: true,
  format: 'esm',
  // The page runs in current Chromium-based and WebKit-based webviews.
  target: ['es2022', 'chrome110', 'safari16'],
  minify: !dev,
  sourcemap: false,
  legalComments: 'none',
  outdir: outDir,
  entryNames: '[name]-[hash]',
  metafile: true,
  logLevel: 'warning',
});

const outputs = Object.keys(result.metafile.outputs).map((p) => path.basename(p));
const js = outputs.filter((f) => f.endsWith('.js'));
const css = outputs.filter((f) => f.endsWith('.css'));
if (js.length !== 1 || css.length !== 1 || outputs.length !== 2) {
  throw new Error(`expected one .js and one .css, esbuild wrote: ${outputs.join(', ')}`);
}

const html = (await readFile(path.join(uiDir, 'index.html'), 'utf8'))
  .replace('%JS%', js[0])
  .replace('%CSS%', css[0]);
await writeFile(path.join(outDir, 'index.html'), html);
await writeFile(path.join(outDir, 'assets.txt'), ['index.html', js[0], css[0]].join('\n') + '\n');
console.log(`ui bundle: ${outDir}: index.html ${js[0]} ${css[0]}`);
