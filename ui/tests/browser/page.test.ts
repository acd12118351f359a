// The bundle as the executable embeds it: index.html, one script, one style
// sheet, loaded under the page's content-security policy.

import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildPageDist, pageDist, rm, tempDir } from '../../scripts/browser-kit.mjs';
import { startBrowser, type BrowserFixture } from './setup';

let fx: BrowserFixture;
let dist: string;
let ownDist: string | null = null;

beforeAll(async () => {
  // CTest hands over the dist folder the build made; run alone, build one.
  ({ dist, own: ownDist } = await pageDist());
  fx = await startBrowser({ '/app/': dist });
});
afterAll(async () => {
  await fx?.close();
  if (ownDist) await rm(ownDist, { recursive: true, force: true });
});

describe('the bundled page', () => {
  it('consists of index.html, one script and one style sheet, listed in assets.txt', async () => {
    const names = (await readFile(path.join(dist, 'assets.txt'), 'utf8')).trim().split('\n');
    expect(names).toHaveLength(3);
    expect(names[0]).toBe('index.html');
    expect(names[1]).toMatch(/\.js$/);
    expect(names[2]).toMatch(/\.css$/);
    const html = await readFile(path.join(dist, 'index.html'), 'utf8');
    expect(html).toContain(`<script defer src="./${names[1]}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" href="./${names[2]}">`);
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)/); // no inline script
  });

  it.each([
    [[], '-apple-system, BlinkMacSystemFont, Segoe UI Variable Display, Segoe UI, Inter, sans-serif'],
    [['--platform', 'windows'], 'Segoe UI Variable Display, Segoe UI, Inter, sans-serif'],
    [['--platform', 'linux'], 'Inter, sans-serif'],
  ])('built with %j, names the fonts %s', async (args, fonts) => {
    const out = await tempDir();
    try {
      buildPageDist(out, args);
      const sheet = (await readdir(out)).find((f) => f.endsWith('.css'))!;
      const lists = (await readFile(path.join(out, sheet), 'utf8')).match(/font-family:[^;}]*/g) ?? [];
      // The minifier drops the quotes around family names where it may.
      const named = lists.map((l) => l.replace(/^font-family:\s*/, '').replace(/,\s*/g, ', ').replace(/"/g, ''));
      expect(named).toEqual([fonts]);
    } finally {
      await rm(out, { recursive: true, force: true });
    }
  });

  it.each([
    ['en-US', 'en', 'Click a sector to go deeper. Click the centre to go back.'],
    ['ru-RU', 'ru', 'Клик по сектору - внутрь. Клик по центру - назад.'],
  ])('starts under the policy with no errors in %s', async (locale, lang, hint) => {
    const context = await fx.browser.newContext({ locale, viewport: { width: 900, height: 600 } });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on('console', (m) => {
      // Browsers ask for a favicon on their own; the page has none.
      if (m.location().url.endsWith('/favicon.ico')) return;
      if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.text()} ${m.location().url}`);
    });
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`${fx.url}/app/`);
    // Outside the window there is no host: the page starts on the drives
    // screen with no cards, its texts applied, and nothing fails loudly.
    await page.waitForFunction((hint) => document.getElementById('chart-hint')?.textContent === hint, hint);
    const state = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      hint: document.getElementById('chart-hint')?.textContent,
      cssLoaded: getComputedStyle(document.body).margin,
    }));
    expect(state).toEqual({ lang, hint, cssLoaded: '0px' });
    expect(problems).toEqual([]);
    await context.close();
  });
});
