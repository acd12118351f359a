// Starts the browser-side fixtures once per test file: the harness page
// bundled into a temporary folder, a loopback server, and Chromium.

import path from 'node:path';
import type { Browser } from 'playwright-core';
import { bundlePage, launchChromium, rm, serve, tempDir, UI_DIR } from '../../scripts/browser-kit.mjs';

export interface BrowserFixture {
  browser: Browser;
  /** Base URL; the harness is at /harness/, extra mounts at their prefixes. */
  url: string;
  close: () => Promise<void>;
}

export async function startBrowser(mounts: Record<string, string> = {}): Promise<BrowserFixture> {
  const dir = await tempDir();
  await bundlePage({ entry: path.join(UI_DIR, 'tests/browser/harness.ts'), outDir: dir });
  const server = await serve({ '/harness/': dir, ...mounts });
  const browser = await launchChromium();
  return {
    browser,
    url: server.url,
    close: async () => {
      await browser.close();
      await server.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/** sRGB of an HSL colour, each channel 0..255 unrounded. */
export function hslToRgb(h: number, s: number, l: number): number[] {
  const sat = s / 100;
  const light = l / 100;
  const k = (n: number) => (n + h / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => light - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}
