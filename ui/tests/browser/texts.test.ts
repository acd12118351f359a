import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { HarnessApi } from './harness';
import { startBrowser, type BrowserFixture } from './setup';

let fx: BrowserFixture;
beforeAll(async () => {
  fx = await startBrowser();
});
afterAll(async () => {
  await fx?.close();
});

describe('applyTexts in a real document', () => {
  it('fills plain texts, sets only listed attributes, and skips templates and unknown keys', async () => {
    const page = await fx.browser.newPage();
    await page.goto(`${fx.url}/harness/`);
    await page.waitForSelector('html[data-ready="1"]');
    const result = await page.evaluate(() => {
      const Q = (window as unknown as { Q: HarnessApi }).Q;
      document.body.innerHTML = [
        '<h1 id="h" data-i18n="drivesTitle">Drives placeholder</h1>',
        '<button id="b" data-i18n="backToDrives" data-i18n-attr="aria-label, title">&lt;</button>',
        '<p id="t" data-i18n="counts">0 files - 0 folders</p>',
        '<p id="u" data-i18n="noSuchKey">kept</p>',
        '<p id="p" data-i18n="constructor">kept too</p>',
        '<span id="s" data-i18n="stop"><b>markup</b></span>',
      ].join('');
      Q.applyTextsTo(document, Q.RU, 'ru');
      const el = (id: string) => document.getElementById(id)!;
      return {
        h: el('h').textContent,
        bText: el('b').textContent,
        bAria: el('b').getAttribute('aria-label'),
        bTitle: el('b').getAttribute('title'),
        t: el('t').textContent,
        u: el('u').textContent,
        p: el('p').textContent,
        s: el('s').innerHTML,
        lang: document.documentElement.lang,
      };
    });
    expect(result).toEqual({
      h: 'Диски',
      bText: '<',
      bAria: 'К списку дисков',
      bTitle: 'К списку дисков',
      t: '0 files - 0 folders',
      u: 'kept',
      p: 'kept too',
      s: 'Остановить',
      lang: 'ru',
    });
    await page.close();
  });
});
