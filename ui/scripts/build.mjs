// Bundles the page into exactly three files (index.html, one script, one
// style sheet) plus assets.txt naming them, for the executable to embed.
//
// The script is a classic deferred one, not a module: it runs at the same
// point (once the document is parsed, before DOMContentLoaded), but WebKitGTK
// fetches and starts a module served from the app's own scheme about 100 ms
// later at start-up. The bundle stays in strict mode: esbuild writes the
// directive, following tsconfig's strict setting.
//
//   node scripts/build.mjs [--out DIR] [--dev] [--platform linux|windows]
//
// DIR defaults to ./dist. Its previous contents are removed first so that
// stale hashed files never linger next to the new ones.
//
// --platform names the system the page is built for. The style sheet's font
// list then leaves out the families that are another system's own: a font
// that is not there is still looked up, and in WebKitGTK each of those
// lookups costs tens of milliseconds before the page's first paint. The font
// the page ends up with is the same. Without --platform the list is kept
// whole (the browser tests build that way).

import { build } from 'esbuild';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const outIdx = args.indexOf('--out');
const outDir = path.resolve(outIdx >= 0 ? args[outIdx + 1] : path.join(uiDir, 'dist'));
const dev = args.includes('--dev');
const platformIdx = args.indexOf('--platform');
const platform = platformIdx >= 0 ? args[platformIdx + 1] : undefined;

// Families that exist only on other systems, by the system the page is for.
const FOREIGN_FONTS = {
  linux: ['-apple-system', 'BlinkMacSystemFont', '"Segoe UI Variable Display"', '"Segoe UI"'],
  windows: ['-apple-system', 'BlinkMacSystemFont'],
};
if (platform !== undefined && !(platform in FOREIGN_FONTS)) {
  throw new Error(`--platform: expected one of ${Object.keys(FOREIGN_FONTS).join(', ')}, got ${platform}`);
}

/** Drops the foreign families from every font-family list of the sheet. */
function fontsFor(css, foreign) {
  let found = false;
  const out = css.replace(/font-family:([^;}]*)/g, (_, list) => {
    const kept = list.split(',').map((f) => f.trim()).filter((f) => !foreign.includes(f));
    found = true;
    return `font-family: ${kept.join(', ')}`;
  });
  // The sheet must still name its fonts the way this expects, or the saving is silently lost.
  if (!found) throw new Error('style sheet: no font-family list found to fit to the platform');
  return out;
}

const platformFonts = {
  name: 'platform-fonts',
  setup(b) {
    if (platform === undefined) return;
    b.onLoad({ filter: /\.css$/ }, async (a) => ({
      contents: fontsFor(await readFile(a.path, 'utf8'), FOREIGN_FONTS[platform]),
      loader: 'css',
    }));
  },
};

await mkdir(outDir, { recursive: true });
for (const entry of await readdir(outDir)) await rm(path.join(outDir, entry), { recursive: true, force: true });

const result = await build({
  absWorkingDir: uiDir,
  entryPoints: ['src/main.ts'],
  bundle: true,
  format: 'iife',
  // The page runs in current Chromium-based and WebKit-based webviews.
  target: ['es2022', 'chrome110', 'safari16'],
  minify: !dev,
  sourcemap: false,
  legalComments: 'none',
  outdir: outDir,
  entryNames: '[name]-[hash]',
  metafile: true,
  logLevel: 'warning',
  plugins: [platformFonts],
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
