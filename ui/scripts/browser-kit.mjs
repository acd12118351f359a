// Shared by the browser tests, the benchmark and the screenshot script:
// bundle a page, serve files on loopback under the page's content-security
// policy, and start Debian's Chromium through Playwright.

import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** The policy the executable serves the page under. */
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

export const CHROMIUM = process.env.QUILLMOOR_CHROMIUM || '/usr/bin/chromium';

// This machine has no network beyond loopback: every background service of the
// browser would only fail (and some retry many times).
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

/** A fresh temporary folder; remove it with `rm(dir, { recursive: true })`. */
export function tempDir(prefix = 'quillmoor-ui-') {
  return mkdtemp(path.join(tmpdir(), prefix));
}

/**
 * Builds the real page into `outDir` as the CMake build does, though by default
 * for no system in particular (`args` may add, say, `--platform linux`).
 */
export function buildPageDist(outDir, args = []) {
  execFileSync(process.execPath, [path.join(UI_DIR, 'scripts/build.mjs'), '--out', outDir, ...args], { stdio: 'ignore' });
}

/**
 * The page to test: the dist folder CTest hands over (QUILLMOOR_UI_DIST_DIR)
 * or, run alone, one built here. `own` is set when it was built here, so the
 * caller removes it afterwards.
 */
export async function pageDist() {
  const given = process.env.QUILLMOOR_UI_DIST_DIR;
  if (given) return { dist: given, own: null };
  const own = await tempDir();
  buildPageDist(own);
  return { dist: own, own };
}

/** The stand-in host (tests/browser/fake-host.ts) as a classic script for an init script. */
export async function bundleFakeHost() {
  const built = await build({
    absWorkingDir: UI_DIR,
    entryPoints: [path.join(UI_DIR, 'tests/browser/fake-host.ts')],
    bundle: true,
    format: 'iife',
    globalName: '__fakeHostBundle',
    write: false,
    target: 'es2022',
    logLevel: 'warning',
  });
  return built.outputFiles[0].text;
}

/**
 * Bundles a TypeScript entry into `outDir/page.js` (and `page.css` when it
 * imports styles) and writes `outDir/index.html` around the given body markup.
 */
export async function bundlePage({ entry, outDir, body = '', title = 'Quillmoor test page' }) {
  const result = await build({
    absWorkingDir: UI_DIR,
    entryPoints: { page: entry },
    bundle: true,
    format: 'esm',
    target: 'es2022',
    outdir: outDir,
    metafile: true,
    logLevel: 'warning',
  });
  const hasCss = Object.keys(result.metafile.outputs).some((f) => f.endsWith('.css'));
  const html = [
    '<!doctype html><html><head><meta charset="utf-8">',
    `<title>${title}</title>`,
    hasCss ? '<link rel="stylesheet" href="./page.css">' : '',
    '<script type="module" src="./page.js"></script>',
    `</head><body>${body}</body></html>`,
  ].join('\n');
  await writeFile(path.join(outDir, 'index.html'), html);
}

/**
 * Serves folders over HTTP on 127.0.0.1 (an ephemeral port): `mounts` maps a
 * URL prefix such as "/dist/" to a folder. Every answer carries the page's policy.
 */
export async function serve(mounts) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const pathname = decodeURIComponent(url.pathname);
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (!pathname.startsWith(prefix)) continue;
      const rel = pathname.slice(prefix.length) || 'index.html';
      const file = path.resolve(dir, rel);
      if (!file.startsWith(path.resolve(dir) + path.sep)) break;
      try {
        const data = await readFile(file);
        res.writeHead(200, {
          'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
          'content-security-policy': CSP,
          'cache-control': 'no-store',
        });
        res.end(data);
        return;
      } catch {
        break;
      }
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve(undefined))),
  };
}

/** Starts headless Chromium; Playwright gives every launch a fresh, empty profile. */
export function launchChromium() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: 60_000,
  });
}

export { rm };
