// The real page (the bundle the executable embeds) in Chromium, against a
// stand-in host whose commands behave like the core's: drives, a scan with
// live counters, the chart and the list, moving between folders, deleting
// with confirmation, failures, Stop and Back.

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bundleFakeHost, pageDist, rm } from '../../scripts/browser-kit.mjs';
import { layoutView } from '../../src/chart/layout';
import { cutView, onDisk, type TreeNode } from '../fixtures/views';
import { SERVED_KEY, type DialogRequest, type FakeConfig } from './fake-host';
import { startBrowser, type BrowserFixture } from './setup';

const GB = 1024 ** 3;
const XSS = '<img src=x onerror=alert(1)>';

const f = (name: string, size: number): TreeNode => ({ name, size, dir: false, children: [] });
function d(name: string, children: TreeNode[]): TreeNode {
  const sorted = [...children].sort((a, b) => b.size - a.size);
  return { name, size: sorted.reduce((s, c) => s + c.size, 0), dir: true, children: sorted };
}

/** The home drive: a few large items and fifty tiny ones that the view merges. */
const HOME = d('/home', [
  d('Videos', [f('big.mkv', 40 * GB), f('clip.ts', 2 * GB)]),
  d('Photos', [d('2020', [d('May', [f('a.jpg', 3 * GB), f('b.jpg', 1 * GB)])]), f('cover.png', 2 * GB)]),
  f(XSS, 5 * GB),
  f('notes.txt', 1 * GB),
  ...Array.from({ length: 50 }, (_, i) => f(`tiny${i}.log`, 1000)),
]);

/** Forty-five equal files: the five after the fortieth fold into one merged entry. */
const CACHE = d('/srv/cache', Array.from({ length: 45 }, (_, i) => f(`f${String(i).padStart(2, '0')}.bin`, 1024 * 1024)));

const CONFIG: FakeConfig = {
  drives: [
    { path: '/', label: '', total: 100 * GB, free: 40 * GB, removable: false },
    { path: '/home', label: 'Home', total: 500 * GB, free: 100 * GB, removable: false },
    { path: '/media/stick', label: '', total: 16 * GB, free: 1 * GB, removable: true },
  ],
  trees: { '/home': HOME, '/srv/cache': CACHE },
  initialPath: null,
  progressSteps: 3,
};

let fx: BrowserFixture;
let dist: string;
let ownDist: string | null = null;
let fakeScript: string;

beforeAll(async () => {
  ({ dist, own: ownDist } = await pageDist());
  fakeScript = await bundleFakeHost();
  fx = await startBrowser({ '/app/': dist });
});
afterAll(async () => {
  await fx?.close();
  if (ownDist) await rm(ownDist, { recursive: true, force: true });
});

interface Opened {
  page: Page;
  problems: string[];
  close: () => Promise<void>;
}

interface OpenOptions {
  locale?: string;
  width?: number;
  reducedMotion?: boolean;
  userAgent?: string;
}

async function open(config: Partial<FakeConfig> = {}, options: OpenOptions = {}): Promise<Opened> {
  const context = await fx.browser.newContext({
    ...(options.userAgent ? { userAgent: options.userAgent } : {}),
    locale: options.locale ?? 'en-US',
    viewport: { width: options.width ?? 1180, height: 760 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (m.location().url.endsWith('/favicon.ico')) return;
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  // An alert from a name taken as markup would show up here.
  page.on('dialog', (dlg) => {
    problems.push(`dialog: ${dlg.message()}`);
    void dlg.dismiss();
  });
  const full = { ...CONFIG, ...config };
  await page.addInitScript(`${fakeScript}\n__fakeHostBundle.install(${JSON.stringify(full)});`);
  await page.goto(`${fx.url}/app/`);
  return { page, problems, close: () => context.close() };
}

const fake = <T>(page: Page, fn: string): Promise<T> => page.evaluate(`(() => { const F = window.__fake; ${fn} })()`) as Promise<T>;
const commands = (page: Page, name: string) =>
  fake<{ command: string; args: Record<string, unknown> }[]>(page, `return F.commands(${JSON.stringify(name)});`);
const text = (page: Page, selector: string) => page.locator(selector).first().textContent();
const visible = (page: Page, id: string) => page.evaluate((id) => !document.getElementById(id)!.hidden, id);
const crumbs = (page: Page) => page.locator('#crumbs .crumb').allTextContents();
const rowNames = (page: Page) => page.locator('#list .row .row-name').allTextContents();

/** Opens the page, scans /home from its card and waits for the chart. */
async function scannedHome(config: Partial<FakeConfig> = {}, options = {}): Promise<Opened> {
  const o = await open(config, options);
  await o.page.locator('.drive', { hasText: 'Home' }).click();
  await o.page.waitForSelector('#view-chart:not([hidden])');
  await o.page.waitForFunction(() => document.querySelectorAll('#list .row').length > 0);
  return o;
}

/**
 * Window coordinates of the middle of a top-ring sector ("" for the merged
 * entry), from the same layout the chart uses.
 */
async function sectorPoint(page: Page, root: TreeNode, rootPath: string, itemPath: string) {
  const box = (await page.locator('#canvas').boundingBox())!;
  const view = cutView(root, rootPath, 6, Math.trunc(root.size * 0.0025), '/');
  // The hue does not move sectors: any will do.
  const { arcs } = layoutView(view, box.width, box.height, 0);
  const arc = arcs.find((a) => a.depth === 1 && a.path === itemPath)!;
  const a = (arc.a0 + arc.a1) / 2;
  const r = (arc.r0 + arc.r1) / 2;
  return { x: box.x + box.width / 2 + r * Math.cos(a), y: box.y + box.height / 2 + r * Math.sin(a) };
}

/**
 * Points at a sector until the tooltip names it: sectors grow into place on
 * entrance, so a single move made early can land beside them.
 */
// A row's actions show only while the row is hovered; on a busy machine the
// list can still shift between the hover and the click (a scroll to bring the
// button into view), which leaves the button hidden. Hover again and retry.
async function hoverAndClick(row: Locator, action: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    await row.hover();
    try {
      await row.locator(action).first().click({ timeout: 3000 });
      return;
    } catch (error) {
      if (attempt >= 5) throw error;
    }
  }
}

async function hoverSector(page: Page, p: { x: number; y: number }, name: string) {
  let jitter = 0;
  await expect
    .poll(async () => {
      jitter = 1 - jitter;
      await page.mouse.move(p.x + jitter, p.y);
      return text(page, '.tip-name');
    })
    .toBe(name);
}

function findNode(root: TreeNode, rel: string): TreeNode {
  let n = root;
  for (const part of rel.split('/').filter(Boolean)) n = n.children.find((c) => c.name === part)!;
  return n;
}

describe('drives screen', () => {
  it('shows one card per drive with its label, figures and fill, and stays there without an initial folder', async () => {
    const { page, problems, close } = await open();
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    const cards = await page.locator('.drive').evaluateAll((els) =>
      els.map((el) => ({
        letter: el.querySelector('.drive-letter')!.textContent,
        label: el.querySelector('.drive-label')!.textContent,
        stats: el.querySelector('.drive-stats')!.textContent,
        dc: (el as HTMLElement).style.getPropertyValue('--dc'),
        delay: (el as HTMLElement).style.animationDelay,
      })),
    );
    expect(cards).toEqual([
      { letter: '/', label: 'Local Disk', stats: 'Used 60.0 GBFree 40.0 GB', dc: 'hsl(76, 85%, 62%)', delay: '0ms' },
      { letter: '/home', label: 'Home', stats: 'Used 400 GBFree 100 GB', dc: 'hsl(282, 85%, 62%)', delay: '60ms' },
      { letter: '/media/stick', label: 'Removable', stats: 'Used 15.0 GBFree 1.00 GB', dc: 'hsl(320, 85%, 62%)', delay: '120ms' },
    ]);
    await page.waitForFunction(() => (document.querySelector('.drive-fill') as HTMLElement).style.width !== '');
    const fills = await page.locator('.drive-fill').evaluateAll((els) => els.map((el) => [(el as HTMLElement).style.width, el.classList.contains('warn')]));
    expect(fills).toEqual([['60%', false], ['80%', false], ['93.75%', true]]);
    // Bar: Back and Rescan hidden, breadcrumbs not displayed; the accent is the default hue.
    expect(await visible(page, 'btn-back')).toBe(false);
    expect(await visible(page, 'btn-rescan')).toBe(false);
    expect(await page.locator('#crumbs').isVisible()).toBe(false);
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--accent'))).toBe('hsl(76, 62%, 58%)');
    expect(await commands(page, 'initial_path')).toHaveLength(1);
    expect(await visible(page, 'view-drives')).toBe(true);
    expect(problems).toEqual([]);
    await close();
  });

  it('scans the folder given on the command line at once', async () => {
    const { page, close } = await open({ initialPath: '/home' });
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await commands(page, 'start_scan')).toEqual([{ command: 'start_scan', args: { path: '/home', scan: 1 } }]);
    await close();
  });
});

describe('the main flow', () => {
  it('scans with live counters, then shows chart, list and breadcrumbs', async () => {
    const { page, problems, close } = await open({ progressSteps: 6 });
    await fake(page, 'F.holdScans = true;');
    await page.locator('.drive', { hasText: 'Home' }).click();
    expect(await visible(page, 'view-scan')).toBe(true);
    expect(await text(page, '#scan-path')).toBe('/home');
    // The counters follow the progress events.
    await page.waitForFunction(() => document.getElementById('scan-counts')!.textContent!.startsWith('1,0'));
    expect(await text(page, '#scan-counts')).toMatch(/^1,0\d\d files - 4\d folders$/);
    expect(await text(page, '#scan-bytes')).toMatch(/ GB$/);
    // The accent is that of the drive's card.
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--accent'))).toBe('hsl(282, 62%, 58%)');
    await fake(page, 'F.finishScan();');
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await text(page, '#toast')).toBe(`Scanned ${(54).toFixed(1)} GB in 2.3 s`);
    expect(await commands(page, 'get_view')).toEqual([{ command: 'get_view', args: { path: '/home', depth: 6 } }]);
    expect(await crumbs(page)).toEqual(['Home (/home)']);
    expect(await rowNames(page)).toEqual(['Videos', 'Photos', XSS, 'notes.txt', '50 smaller objects']);
    expect(await text(page, '#panel-title')).toBe('Home (/home)');
    expect(await text(page, '#panel-size')).toBe('54.0 GB');
    expect(await text(page, '#c-size')).toBe('54.0 GB');
    expect(await text(page, '#c-name')).toBe('Home (/home)');
    expect(await visible(page, 'btn-up')).toBe(false);
    expect(await visible(page, 'btn-rescan')).toBe(true);
    // Usage foot: /home has 400 GB used, of which 54 GB is this folder.
    expect(await text(page, '.usage-head')).toBe('/home free100 GB of 500 GB');
    const widths = await page.locator('.usage-bar .seg').evaluateAll((els) => els.map((e) => parseFloat((e as HTMLElement).style.width)));
    expect(widths).toEqual([69.2, 10.8]);
    expect(problems).toEqual([]);
    await close();
  });

  it('drills down by sector and row, and climbs by breadcrumb, Up, centre click and Escape', async () => {
    const { page, problems, close } = await scannedHome();
    // A sector: Photos.
    const p = await sectorPoint(page, HOME, '/home', '/home/Photos');
    await hoverSector(page, p, 'Photos');
    expect(await text(page, '.tip-sub')).toBe(`6.00 GB - ${((6 / 54) * 100).toFixed(1)}% of this level`);
    expect(await text(page, '#c-name')).toBe('Photos');
    expect(await page.locator('#chart-hint').evaluate((e) => (e as HTMLElement).style.opacity)).toBe('0');
    await page.mouse.click(p.x, p.y);
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos']);
    // A row: 2020, then May.
    await page.locator('#list .row', { hasText: '2020' }).click();
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos', '2020']);
    await page.locator('#list .row', { hasText: 'May' }).click();
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos', '2020', 'May']);
    const titles = await page.locator('#crumbs .crumb').evaluateAll((els) => els.map((e) => (e as HTMLElement).title));
    expect(titles).toEqual(['/home', '/home/Photos', '/home/Photos/2020', '/home/Photos/2020/May']);
    expect(await page.locator('#crumbs .crumb-sep').allTextContents()).toEqual(['/', '/', '/']);
    expect(await page.locator('#crumbs .crumb.is-last').textContent()).toBe('May');
    expect(await visible(page, 'btn-up')).toBe(true);
    // Breadcrumb back to Photos.
    await page.locator('#crumbs .crumb', { hasText: 'Photos' }).click();
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos']);
    // Into 2020 again, then Up.
    await page.locator('#list .row', { hasText: '2020' }).click();
    await expect.poll(() => crumbs(page)).toHaveLength(3);
    await page.locator('#btn-up').click();
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos']);
    // Centre click climbs to the scan root.
    await page.mouse.move(0, 0);
    const box = (await page.locator('#canvas').boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)']);
    // Escape at the scan root does nothing; below it, it climbs.
    const before = (await commands(page, 'get_view')).length;
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
    expect((await commands(page, 'get_view')).length).toBe(before);
    await page.locator('#list .row', { hasText: 'Videos' }).click();
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Videos']);
    await page.keyboard.press('Escape');
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)']);
    // A file's row reveals it instead of opening it.
    await page.locator('#list .row', { hasText: 'notes.txt' }).click();
    await expect.poll(() => commands(page, 'reveal')).toEqual([{ command: 'reveal', args: { path: '/home/notes.txt' } }]);
    expect(problems).toEqual([]);
    await close();
  });

  it('moves an item to the Trash after confirmation, collapses its row and repairs the view', async () => {
    const { page, problems, close } = await scannedHome();
    await fake(page, 'F.recycleMs = 400; F.answers.push("Delete");');
    const row = page.locator('#list .row', { hasText: XSS });
    await row.hover();
    // Under the pointer the actions replace the size.
    expect(await row.locator('.row-acts').isVisible()).toBe(true);
    expect(await row.locator('.row-size').isVisible()).toBe(false);
    // Hovering a row emphasises its sector and names it, literally, in the
    // centre label; the chart's tooltip stays with the pointer's stay on the chart.
    await expect.poll(() => text(page, '#c-name')).toBe(XSS);
    expect(await visible(page, 'tooltip')).toBe(false);
    await row.locator('.act.danger').click();
    await expect.poll(() => row.evaluate((r) => r.classList.contains('is-deleting'))).toBe(true);
    expect(await row.locator('.spin').count()).toBe(1);
    expect(await row.locator('.row-size').textContent()).toBe('Deleting\u2026');
    const dialogs = await fake<DialogRequest[]>(page, 'return F.dialogs;');
    expect(dialogs).toEqual([
      {
        kind: 'dialog', type: 'message', message: `${XSS} - 5.00 GB. The object goes to the Trash.`,
        title: 'Move to Trash?', level: 'warning', buttons: ['Delete', 'Cancel'],
      },
    ]);
    await expect.poll(() => page.locator('#list .row.is-gone').count()).toBe(1);
    await expect.poll(() => rowNames(page)).toEqual(['Videos', 'Photos', 'notes.txt', '50 smaller objects']);
    expect(await text(page, '#toast')).toBe(`To Trash: ${XSS} - 5.00 GB`);
    expect(await visible(page, 'freed')).toBe(true);
    expect(await text(page, '#freed')).toBe('+5.00 GB this session');
    expect(await page.locator('#freed').getAttribute('title')).toBe('Freed during this session');
    expect(await text(page, '#panel-size')).toBe('49.0 GB');
    // One call: the move answers the freed bytes, the drives and the folder's view read after it.
    expect(await commands(page, 'recycle')).toEqual([
      { command: 'recycle', args: { path: `/home/${XSS}`, view: { path: '/home', depth: 6 } } },
    ]);
    expect(await commands(page, 'list_drives')).toHaveLength(1);
    expect((await commands(page, 'get_view')).filter((c) => c.args.path === '/home')).toHaveLength(1);
    // The drive's new free space shows in the foot.
    expect(await text(page, '.usage-head')).toBe('/home free105 GB of 500 GB');
    // The badge counts per drive and stays in sub-folders of the same scan.
    await page.locator('#list .row', { hasText: 'Photos' }).click();
    await expect.poll(() => crumbs(page)).toHaveLength(2);
    expect(await text(page, '#freed')).toBe('+5.00 GB this session');
    // Nothing of the name was ever taken as markup.
    expect(await page.locator('img').count()).toBe(0);
    expect(problems).toEqual([]);
    await close();
  });

  it('a declined confirmation sends nothing', async () => {
    const { page, close } = await scannedHome();
    await page.locator('#list .row', { hasText: 'notes.txt' }).hover();
    await page.locator('#list .row', { hasText: 'notes.txt' }).locator('.act.danger').click();
    await expect.poll(async () => (await fake<DialogRequest[]>(page, 'return F.dialogs;')).length).toBe(1);
    await page.waitForTimeout(200);
    expect(await commands(page, 'recycle')).toEqual([]);
    expect(await page.locator('#list .row.is-deleting').count()).toBe(0);
    await close();
  });
});

describe('choosing a folder and merged entries', () => {
  it('scans the picked folder, ignores a dismissed picker, and Rescan scans the root again', async () => {
    const { page, problems, close } = await open();
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    await page.locator('#btn-folder').click();
    await page.waitForTimeout(150);
    expect(await commands(page, 'start_scan')).toEqual([]);
    await fake(page, 'F.picked = "/srv/cache";');
    await page.locator('#btn-folder').click();
    await page.waitForSelector('#view-chart:not([hidden])');
    const pickers = await fake<DialogRequest[]>(page, 'return F.dialogs;');
    expect(pickers.map((p) => [p.type, p.title])).toEqual([['open', 'Choose folder'], ['open', 'Choose folder']]);
    // Off its drive's mount point: named after itself, and the foot shows the drive "/".
    expect(await crumbs(page)).toEqual(['cache']);
    expect(await text(page, '.usage-head')).toBe('/ free40.0 GB of 100 GB');
    await page.locator('#btn-rescan').click();
    await page.waitForSelector('#view-scan:not([hidden])');
    await page.waitForSelector('#view-chart:not([hidden])');
    expect((await commands(page, 'start_scan')).map((c) => c.args.path)).toEqual(['/srv/cache', '/srv/cache']);
    expect(problems).toEqual([]);
    await close();
  });

  it('a merged entry: tooltip and row name the smaller objects, offer no actions, and its sector opens nothing', async () => {
    const { page, problems, close } = await open({ initialPath: '/srv/cache' });
    await page.waitForSelector('#view-chart:not([hidden])');
    const p = await sectorPoint(page, CACHE, '/srv/cache', '');
    await hoverSector(page, p, '5 smaller objects');
    expect(await text(page, '.tip-sub')).toBe('5.00 MB - 11.1% of this level');
    expect(await text(page, '#c-size')).toBe('5.00 MB');
    expect(await text(page, '#c-name')).toBe('');
    const row = page.locator('#list .row.is-merged');
    expect(await row.locator('.row-name').textContent()).toBe('5 smaller objects');
    expect(await row.locator('.row-name').getAttribute('title')).toBeNull();
    await row.hover();
    expect(await row.locator('.row-size').isVisible()).toBe(false);
    expect(await row.locator('.act').count()).toBe(0);
    await page.mouse.click(p.x, p.y);
    await page.waitForTimeout(150);
    expect(await commands(page, 'get_view')).toHaveLength(1);
    expect(await commands(page, 'reveal')).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  });
});

describe('on Windows', () => {
  const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36 Edg/130.0';
  const DRIVE_D = d('D:\\', [d('Photos', [d('2020', [d('May', [f('a.jpg', 3 * GB)])]), f('b.png', 1 * GB)]), f('x.iso', 2 * GB)]);
  const windows: Partial<FakeConfig> = {
    sep: '\\',
    drives: [
      { path: 'C:\\', label: 'System', total: 200 * GB, free: 50 * GB, removable: false },
      { path: 'D:\\', label: '', total: 1000 * GB, free: 400 * GB, removable: false },
    ],
    trees: { 'D:\\': DRIVE_D },
  };

  it('drive letters, backslash breadcrumbs and Up never above the drive root', async () => {
    const { page, problems, close } = await open(windows, { userAgent: WINDOWS_UA });
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 2);
    expect(await page.locator('.drive-letter').allTextContents()).toEqual(['C:', 'D:']);
    expect(await page.locator('.drive-label').allTextContents()).toEqual(['System', 'Local Disk']);
    await page.locator('.drive').nth(1).click();
    await page.waitForSelector('#view-chart:not([hidden])');
    // An empty label is used as it is: a blank, then the letter in parentheses.
    expect(await crumbs(page)).toEqual([' (D:)']);
    expect(await text(page, '.usage-head')).toBe('D: free400 GB of 0.98 TB');
    // Windows keeps the words of its own facilities.
    expect(await page.locator('#list .row .act').first().getAttribute('title')).toBe('Show in Explorer');
    expect(await page.locator('#list .row .act.danger').first().getAttribute('title')).toBe('Move to Recycle Bin');
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--accent'))).toBe('hsl(282, 62%, 58%)');
    for (const name of ['Photos', '2020', 'May']) await page.locator('#list .row', { hasText: name }).click();
    await expect.poll(() => crumbs(page)).toEqual([' (D:)', 'Photos', '2020', 'May']);
    const titles = await page.locator('#crumbs .crumb').evaluateAll((els) => els.map((e) => (e as HTMLElement).title));
    expect(titles).toEqual(['D:\\', 'D:\\Photos', 'D:\\Photos\\2020', 'D:\\Photos\\2020\\May']);
    await page.locator('#btn-up').click();
    await expect.poll(() => crumbs(page)).toHaveLength(3);
    await page.keyboard.press('Escape');
    await expect.poll(() => crumbs(page)).toHaveLength(2);
    await page.keyboard.press('Escape');
    await expect.poll(() => crumbs(page)).toHaveLength(1);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(150);
    const asked = (await commands(page, 'get_view')).map((c) => c.args.path);
    expect(asked).toEqual(['D:\\', 'D:\\Photos', 'D:\\Photos\\2020', 'D:\\Photos\\2020\\May', 'D:\\Photos\\2020', 'D:\\Photos', 'D:\\']);
    expect(problems).toEqual([]);
    await close();
  });

  it('the offer to restart elevated says that an elevated scan of an NTFS drive is much faster', async () => {
    const { page, problems, close } = await open(windows, { userAgent: WINDOWS_UA });
    await page.locator('.drive').nth(1).click();
    await page.waitForSelector('#view-chart:not([hidden])');
    await page.waitForSelector('#toast', { state: 'hidden', timeout: 5000 });
    await fake(page, 'F.answers.push("Delete", "Cancel"); F.failNext.recycle = "ACCESS_DENIED";');
    const row = page.locator('#list .row', { hasText: 'x.iso' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(async () => (await fake<DialogRequest[]>(page, 'return F.dialogs;')).length).toBe(2);
    const dialogs = await fake<DialogRequest[]>(page, 'return F.dialogs;');
    expect(dialogs[1]).toMatchObject({
      message:
        'no permission to delete. Restart Quillmoor as administrator? As administrator, scans of NTFS drives are also much faster.',
      title: 'Not enough rights',
    });
    expect(await commands(page, 'relaunch_as_admin')).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  });
});

describe('failures', () => {
  it('a not-found deletion restores the row and shows the message in a toast', async () => {
    const { page, close } = await scannedHome();
    await fake(page, 'F.answers.push("Delete"); F.failNext.recycle = "NOT_FOUND";');
    const row = page.locator('#list .row', { hasText: 'notes.txt' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(() => text(page, '#toast')).toBe('path not found - rescan');
    expect(await row.evaluate((r) => r.className)).toBe('row');
    expect(await row.locator('.row-size').textContent()).toBe('1.00 GB');
    expect(await row.locator('.ico svg').count()).toBe(1);
    expect(await visible(page, 'freed')).toBe(false);
    // The folder is not read again.
    expect((await commands(page, 'get_view')).filter((c) => c.args.depth === 6)).toHaveLength(1);
    await close();
  });

  it('a move whose view could not be read along with it reads the view itself and shows the item gone', async () => {
    const { page, problems, close } = await scannedHome();
    // The fake host reads the view it answers with through get_view: this makes that read fail.
    await fake(page, 'F.answers.push("Delete"); F.failNext.get_view = "BUSY";');
    const row = page.locator('#list .row', { hasText: 'notes.txt' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(() => rowNames(page)).toEqual(['Videos', 'Photos', XSS, '50 smaller objects']);
    expect(await text(page, '#toast')).toBe('To Trash: notes.txt - 1.00 GB');
    expect(await text(page, '#freed')).toBe('+1.00 GB this session');
    expect(await text(page, '#panel-size')).toBe('53.0 GB');
    // No offer to restart elevated: the move itself did not fail.
    expect(await fake<DialogRequest[]>(page, 'return F.dialogs;')).toHaveLength(1);
    // The drives came with the move's answer all the same.
    expect(await commands(page, 'list_drives')).toHaveLength(1);
    expect(await text(page, '.usage-head')).toBe('/home free101 GB of 500 GB');
    expect(problems).toEqual([]);
    await close();
  });

  it('an access-denied deletion offers to restart elevated on the scan root, without a toast', async () => {
    const { page, close } = await scannedHome();
    await page.locator('#list .row', { hasText: 'Photos' }).click();
    await expect.poll(() => crumbs(page)).toHaveLength(2);
    await page.waitForSelector('#toast', { state: 'hidden', timeout: 5000 });
    await fake(page, 'F.answers.push("Delete", "Restart"); F.failNext.recycle = "ACCESS_DENIED";');
    const row = page.locator('#list .row', { hasText: 'cover.png' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(() => commands(page, 'relaunch_as_admin')).toEqual([{ command: 'relaunch_as_admin', args: { path: '/home' } }]);
    const dialogs = await fake<DialogRequest[]>(page, 'return F.dialogs;');
    expect(dialogs[1]).toEqual({
      kind: 'dialog', type: 'message', message: 'no permission to delete. Restart Quillmoor as administrator?',
      title: 'Not enough rights', level: 'warning', buttons: ['Restart', 'Cancel'],
    });
    expect(await visible(page, 'toast')).toBe(false);
    await close();
  });

  it('in a browser tab an access-denied deletion is only reported: the server cannot restart elevated', async () => {
    const { page, problems, close } = await scannedHome({ road: 'http' });
    expect(await page.evaluate(() => document.body.classList.contains('in-browser'))).toBe(true);
    await fake(page, 'F.failNext.recycle = "ACCESS_DENIED";');
    await hoverAndClick(page.locator('#list .row', { hasText: 'notes.txt' }), '.act.danger');
    const confirmation = page.locator('dialog.confirm-dialog');
    await confirmation.locator('button', { hasText: 'Delete' }).click();
    await expect.poll(() => text(page, '#toast')).toBe('no permission to delete');
    expect(await commands(page, 'recycle')).toHaveLength(1);
    expect(await page.locator('dialog.confirm-dialog').count()).toBe(0);
    expect(await commands(page, 'relaunch_as_admin')).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  });

  it('a failed view keeps screen and path and shows the mapped message', async () => {
    const { page, close } = await scannedHome();
    await fake(page, 'F.failNext.get_view = "NO_NODE";');
    await page.locator('#list .row', { hasText: 'Videos' }).click();
    await expect.poll(() => text(page, '#toast')).toBe('Folder is missing from the scan results');
    expect(await crumbs(page)).toEqual(['Home (/home)']);
    await close();
  });

  it('a failed scan start returns to the drives with a toast', async () => {
    const { page, close } = await open();
    await fake(page, 'F.failNext.start_scan = "Error: something broke";');
    await page.locator('.drive', { hasText: 'Home' }).click();
    await expect.poll(() => text(page, '#toast')).toBe('something broke');
    expect(await visible(page, 'view-drives')).toBe(true);
    await close();
  });
});

describe('served by quillmoor-serve', () => {
  it('keeps the printed key for its origin, clears the address bar, sends the key with every command and heeds no cookie', async () => {
    const { page, problems, close } = await scannedHome({ road: 'http' });
    expect(page.url()).toBe(`${fx.url}/app/`);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('quillmoor-serve')!))).toEqual({ token: SERVED_KEY, paths: 'posix' });
    // Planted cookies say "windows": the page still names the drive the POSIX way.
    expect(await crumbs(page)).toEqual(['Home (/home)']);
    const served = await page.evaluate(
      () => (window as unknown as { __served: { bridgeHeaders: Record<string, string>[]; credentials: string[]; sockets: string[][] } }).__served,
    );
    expect(served.bridgeHeaders.length).toBeGreaterThan(2);
    expect(new Set(served.bridgeHeaders.map((h) => h['x-quillmoor-token']))).toEqual(new Set([SERVED_KEY]));
    expect(new Set(served.credentials)).toEqual(new Set(['omit']));
    expect(served.sockets).toEqual([[`${fx.url.replace(/^http/, 'ws')}/events`, 'quillmoor', `quillmoor-token.${SERVED_KEY}`]]);
    expect(problems).toEqual([]);
    await close();
  });

  it.each([
    ['en-US', 'a key from an earlier run', 'ab'.repeat(32), "Open the address the Quillmoor server printed: it carries this run's key"],
    ['ru-RU', 'a key from an earlier run', 'ab'.repeat(32), 'Откройте адрес, который напечатал сервер Quillmoor: в нём ключ этого запуска'],
    ['en-US', 'no key at all', null, "Open the address the Quillmoor server printed: it carries this run's key"],
  ])('in %s, with %s, says how to get in and shows no drives', async (locale, _why, servedKey, message) => {
    const { page, close } = await open({ road: 'http', servedKey }, { locale });
    await expect.poll(() => text(page, '#toast'), { timeout: 10_000 }).toBe(message);
    expect(await page.locator('.drive').count()).toBe(0);
    // A refused key is not kept for the origin's other tabs.
    expect(await page.evaluate(() => localStorage.getItem('quillmoor-serve'))).toBeNull();
    expect(await commands(page, 'list_drives')).toEqual([]);
    await close();
  });
});

describe('Stop, Back and toasts', () => {
  it('Stop cancels, returns to the drives and ignores the late done event', async () => {
    const { page, close } = await open();
    await fake(page, 'F.holdScans = true;');
    await page.locator('.drive', { hasText: 'Home' }).click();
    await page.locator('#btn-cancel').click();
    await expect.poll(() => visible(page, 'view-drives')).toBe(true);
    expect(await commands(page, 'cancel_scan')).toHaveLength(1);
    await fake(page, 'F.emit("scan:done", { path: "/home", size: 1, files: 1, dirs: 1, ms: 1, cancelled: false, unreadable: 0, scan: 1 });');
    await page.waitForTimeout(150);
    expect(await visible(page, 'view-drives')).toBe(true);
    expect(await commands(page, 'get_view')).toEqual([]);
    await close();
  });

  it('a scan that fails on its own returns to the drives and says why', async () => {
    const { page, close } = await open();
    await fake(page, 'F.holdScans = true;');
    await page.locator('.drive', { hasText: 'Home' }).click();
    await fake(page, 'F.emit("scan:done", { path: "/home", size: 0, files: 3, dirs: 1, ms: 1, cancelled: true, error: "OUT_OF_MEMORY", unreadable: 0, scan: 1 });');
    await expect.poll(() => visible(page, 'view-drives')).toBe(true);
    expect(await text(page, '#toast')).toBe('not enough memory - nothing was changed');
    expect(await commands(page, 'get_view')).toEqual([]);
    await close();
  });

  it('the end of a scan replaced by a newer one does not end the newer one', async () => {
    const { page, close } = await open();
    await fake(page, 'F.holdScans = true;');
    await page.locator('.drive', { hasText: 'Home' }).click();
    await fake(page, 'F.emit("scan:done", { path: "/srv/old", size: 1, files: 1, dirs: 1, ms: 1, cancelled: true, unreadable: 0, scan: 0 });');
    await page.waitForTimeout(150);
    expect(await visible(page, 'view-scan')).toBe(true);
    await fake(page, 'F.finishScan();');
    await page.waitForSelector('#view-chart:not([hidden])');
    await close();
  });

  it('re-picking the folder under scan follows the new scan; the replaced scan ending does not end it', async () => {
    const { page, problems, close } = await open({ progressSteps: 6 });
    await fake(page, 'F.holdScans = true; F.picked = "/home";');
    await page.locator('.drive', { hasText: 'Home' }).click();
    await page.waitForFunction(() => document.getElementById('scan-counts')!.textContent !== '0 files - 0 folders');
    await page.locator('#btn-folder').click();
    await expect
      .poll(async () => (await commands(page, 'start_scan')).map((c) => c.args))
      .toEqual([{ path: '/home', scan: 1 }, { path: '/home', scan: 2 }]);
    // The replaced scan ends, cancelled, with the same path; the page stays with the new one.
    const replacedEnd = () =>
      fake<unknown[]>(page, 'return F.emitted.filter((e) => e.event === "scan:done").map((e) => [e.payload.path, e.payload.cancelled, e.payload.scan]);');
    await expect.poll(replacedEnd).toEqual([['/home', true, 1]]);
    // Late counters and a late uncancelled end of the old scan change nothing either.
    await fake(page, 'F.emit("scan:progress", { files: 999999, dirs: 1, bytes: 1, scan: 1 });');
    await fake(page, 'F.emit("scan:done", { path: "/home", size: 1, files: 1, dirs: 1, ms: 1, cancelled: false, unreadable: 0, scan: 1 });');
    await page.waitForTimeout(150);
    expect(await visible(page, 'view-scan')).toBe(true);
    expect(await text(page, '#scan-counts')).not.toContain('999,999');
    expect(await commands(page, 'list_drives')).toHaveLength(1);
    expect(await commands(page, 'get_view')).toEqual([]);
    await fake(page, 'F.finishScan();');
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await text(page, '#toast')).toBe(`Scanned ${(54).toFixed(1)} GB in 2.3 s`);
    expect(await rowNames(page)).toEqual(['Videos', 'Photos', XSS, 'notes.txt', '50 smaller objects']);
    expect(problems).toEqual([]);
    await close();
  });

  it('Back returns to the drives keeping the folder; Escape there brings the chart back', async () => {
    const { page, close } = await scannedHome();
    await page.locator('#list .row', { hasText: 'Videos' }).click();
    await expect.poll(() => crumbs(page)).toHaveLength(2);
    await page.locator('#btn-back').click();
    await expect.poll(() => visible(page, 'view-drives')).toBe(true);
    expect(await commands(page, 'cancel_scan')).toHaveLength(1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await crumbs(page)).toEqual(['Home (/home)']);
    await close();
  });

  it('a second toast replaces the first and stays its own 2600 ms', async () => {
    const { page, close } = await scannedHome();
    // The scan's toast is up; a failure 1 s later replaces it.
    await page.waitForTimeout(1000);
    await fake(page, 'F.failNext.get_view = "NO_NODE";');
    await page.locator('#list .row', { hasText: 'Videos' }).click();
    await expect.poll(() => text(page, '#toast')).toBe('Folder is missing from the scan results');
    const shownAt = Date.now();
    // Past the first toast's end, the second is still up.
    await page.waitForTimeout(2000);
    expect(await visible(page, 'toast')).toBe(true);
    await page.waitForSelector('#toast', { state: 'hidden', timeout: 3000 });
    expect(Date.now() - shownAt).toBeGreaterThan(2400);
    await close();
  });
});

describe('window and look', () => {
  it('window controls, resize handles and the maximised look', async () => {
    const { page, close } = await open();
    await page.locator('#win-min').click();
    await page.locator('#win-max').click();
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('is-max'))).toBe(true);
    expect(await page.locator('#shell').evaluate((e) => getComputedStyle(e).borderRadius)).toBe('0px');
    expect(await page.locator('.rz-n').isVisible()).toBe(false);
    await page.locator('#win-max').click();
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('is-max'))).toBe(false);
    const shell = (await page.locator('#shell').boundingBox())!;
    expect([shell.x, shell.y, shell.width, shell.height]).toEqual([14, 14, 1180 - 28, 760 - 28]);
    // A press on the top-left corner starts a north-west drag (the corner wins over the edges).
    await page.mouse.move(5, 5);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.move(600, 5);
    await page.mouse.down();
    await page.mouse.up();
    await page.locator('#win-close').click();
    const ops = await fake<string[]>(page, 'return F.windowOps;');
    expect(ops.filter((o) => o !== 'is_maximized')).toEqual([
      'minimize', 'toggle_maximize', 'toggle_maximize', 'start_resize_drag:NorthWest', 'start_resize_drag:North', 'close',
    ]);
    await close();
  });

  it.each([
    [1180, '340px'],
    [1000, '290px'],
  ])('at %i px wide the panel column is %s', async (width, panel) => {
    const { page, close } = await scannedHome({}, { width });
    const cols = await page.locator('.chart-screen').evaluate((e) => getComputedStyle(e).gridTemplateColumns);
    expect(cols.split(' ')[1]).toBe(panel);
    await close();
  });

  it('with reduced motion, rows and crumbs show at once', async () => {
    const { page, close } = await scannedHome({}, { reducedMotion: true });
    // "At once" means by the next frame: the 0.01 ms animation still has to
    // be ticked once before the computed style shows its end state.
    const styles = await page.locator('#list .row').last().evaluate(async (e) => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const s = getComputedStyle(e);
      return { opacity: s.opacity, duration: s.animationDuration, delay: s.animationDelay };
    });
    expect(styles).toEqual({ opacity: '1', duration: '1e-05s', delay: '0s' });
    await close();
  });

  it('Russian texts reach the cards, the scan and the panel', async () => {
    const { page, close } = await scannedHome({}, { locale: 'ru-RU' });
    expect(await rowNames(page)).toContain('50 мелких объектов');
    expect(await text(page, '.usage-head')).toBe('/home свободно100 GB из 500 GB');
    expect(await page.locator('#btn-up').getAttribute('title')).toBe('На уровень выше');
    expect(await page.locator('#list .row .act').first().getAttribute('title')).toBe('Показать в файловом менеджере');
    await close();
  });
});

/** Where a piece of an element's text is drawn: the union of its boxes. */
async function pieceBox(page: Page, selector: string, piece: string) {
  return page.locator(selector).evaluate((el, piece) => {
    const node = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.includes(piece))!;
    const at = node.textContent!.indexOf(piece);
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + piece.length);
    const r = range.getBoundingClientRect();
    return { left: r.left, right: r.right };
  }, piece);
}

describe('names that are not plain text', () => {
  /** A name whose override would make it read "evilexe.jpg", and how it is shown instead. */
  const EVIL = 'evil\u202Egpj.exe';
  const EVIL_SHOWN = 'evil\u27E8RLO\u27E9gpj.exe';
  /** Right-to-left letters with an override: isolated in a sentence, the override shown. */
  const RTL = '\u05E9\u05DC\u05D5\u05DD\u202Egpj.exe';
  const RTL_SHOWN = '\u05E9\u05DC\u05D5\u05DD\u27E8RLO\u27E9gpj.exe';
  /** Two names whose invalid bytes (0xFE, 0xFF) both show as U+FFFD, beside a real "\uFFFD". */
  const BAD_FE = 'bad\u{10FFFE}.bin';
  const BAD_FF = 'bad\u{10FFFF}.bin';
  const ODD = d('/srv/odd', [f(RTL, 4 * GB), f(BAD_FE, 3 * GB), f(BAD_FF, 2 * GB), f('bad\uFFFD.bin', 1 * GB)]);
  /** Bidirectional controls: none may reach what the page shows. */
  const BIDI_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

  it('a right-to-left name never reorders the sentence around it', async () => {
    const { page, problems, close } = await open({ trees: { '/srv/odd': ODD }, initialPath: '/srv/odd' });
    await page.waitForSelector('#view-chart:not([hidden])');
    const row = page.locator('#list .row').first();
    expect(await row.locator('.row-name').evaluate((e) => getComputedStyle(e).unicodeBidi)).toBe('isolate');
    await fake(page, 'F.answers.push("Delete");');
    await row.hover();
    await row.locator('.act.danger').click();
    // The text handed to the native dialog isolates the name.
    await expect.poll(async () => (await fake<DialogRequest[]>(page, 'return F.dialogs;'))[0]?.message).toBe(
      `\u2068${RTL_SHOWN}\u2069 - 4.00 GB. The object goes to the Trash.`,
    );
    await expect.poll(() => text(page, '#toast')).toBe(`To Trash: \u2068${RTL_SHOWN}\u2069 - 4.00 GB`);
    // As drawn, the size stays after the whole name and the prefix before it.
    const name = await pieceBox(page, '#toast', RTL_SHOWN);
    const size = await pieceBox(page, '#toast', ' - 4.00 GB');
    const prefix = await pieceBox(page, '#toast', 'To Trash:');
    expect(size.left).toBeGreaterThanOrEqual(name.right - 0.5);
    expect(prefix.right).toBeLessThanOrEqual(name.left + 0.5);
    expect(problems).toEqual([]);
    await close();
  });

  it('names with invalid bytes show as U+FFFD, and the one confirmed is the one moved', async () => {
    const { page, close } = await open({ trees: { '/srv/odd': ODD }, initialPath: '/srv/odd' });
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await rowNames(page)).toEqual([RTL_SHOWN, 'bad\uFFFD.bin', 'bad\uFFFD.bin', 'bad\uFFFD.bin']);
    // What the user reads: U+FFFD, also in the row's title, never an escape.
    const titles = await page.locator('#list .row .row-name').evaluateAll((els) => els.map((e) => (e as HTMLElement).title));
    expect(titles.slice(1)).toEqual(['/srv/odd/bad\uFFFD.bin', '/srv/odd/bad\uFFFD.bin', '/srv/odd/bad\uFFFD.bin']);
    // The 2 GB one is the 0xFF name: that exact path goes to the core.
    await fake(page, 'F.answers.push("Delete");');
    const row = page.locator('#list .row', { hasText: '2.00 GB' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(() => commands(page, 'recycle')).toEqual([
      { command: 'recycle', args: { path: `/srv/odd/${BAD_FF}`, view: { path: '/srv/odd', depth: 6 } } },
    ]);
    await expect.poll(() => page.locator('#list .row .row-size').allTextContents()).toEqual(['4.00 GB', '3.00 GB', '1.00 GB']);
    await close();
  });

  it('a name holding an override shows it as a code wherever it is shown, and the commands get the name itself', async () => {
    const DIR = 'in\u202Eside';
    const DIR_SHOWN = 'in\u27E8RLO\u27E9side';
    const INNER = d(DIR, [f(EVIL, 4 * GB), f('plain.txt', 1 * GB)]);
    const TREE = d('/srv/odd', [INNER, f('other.bin', 1 * GB)]);
    const dirPath = `/srv/odd/${DIR}`;
    const evilPath = `${dirPath}/${EVIL}`;
    // A drive whose label and mount point hold controls too: its card stays in the page, hidden.
    const drives = [...CONFIG.drives, { path: '/media/us\u202Eb', label: 'St\u202Eick', total: GB, free: 0, removable: true }];
    const { page, problems, close } = await open({ drives, trees: { '/srv/odd': TREE }, initialPath: '/srv/odd' });
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await page.locator('.drive').last().locator('.drive-name').textContent()).toBe('/media/us\u27E8RLO\u27E9b St\u27E8RLO\u27E9ick');
    expect(await rowNames(page)).toEqual([DIR_SHOWN, 'other.bin']);
    await page.locator('#list .row').first().click();
    await expect.poll(() => crumbs(page)).toEqual(['odd', DIR_SHOWN]);
    expect(await page.locator('#crumbs .crumb').evaluateAll((els) => els.map((e) => (e as HTMLElement).title))).toEqual([
      '/srv/odd',
      `/srv/odd/${DIR_SHOWN}`,
    ]);
    expect(await text(page, '#panel-title')).toBe(DIR_SHOWN);
    // Off the list (the click left the pointer on a row), the centre names the folder.
    await page.mouse.move(0, 0);
    await expect.poll(() => text(page, '#c-name')).toBe(DIR_SHOWN);
    expect(await rowNames(page)).toEqual([EVIL_SHOWN, 'plain.txt']);
    const row = page.locator('#list .row').first();
    expect(await row.locator('.row-name').getAttribute('title')).toBe(`/srv/odd/${DIR_SHOWN}/${EVIL_SHOWN}`);
    expect(await row.getAttribute('aria-label')).toBe(`${EVIL_SHOWN}, 4.00 GB`);

    // The chart's tooltip and centre label, from its sector.
    const p = await sectorPoint(page, INNER, dirPath, evilPath);
    await hoverSector(page, p, EVIL_SHOWN);
    expect(await text(page, '#c-name')).toBe(EVIL_SHOWN);
    // Nothing the page shows, as text or in an attribute, holds a control.
    const shownTexts = await page.evaluate(() => {
      const out: string[] = [];
      const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      for (let n: Node | null = walk.currentNode; n; n = walk.nextNode()) {
        if (n.nodeType === Node.TEXT_NODE) out.push(n.textContent ?? '');
        else for (const a of ['title', 'aria-label']) out.push((n as Element).getAttribute(a) ?? '');
      }
      return out;
    });
    expect(shownTexts.filter((t) => BIDI_CONTROL.test(t))).toEqual([]);
    await page.mouse.move(0, 0);

    // The centre label from the row; clicking the file's row reveals that very file.
    await row.hover();
    await expect.poll(() => text(page, '#c-name')).toBe(EVIL_SHOWN);
    // A message of the host's own, quoting the name, is shown as it came but with the code.
    await fake(page, `F.failNext.reveal = ${JSON.stringify(`cannot show ${EVIL}`)};`);
    await row.click();
    await expect.poll(() => text(page, '#toast')).toBe(`cannot show ${EVIL_SHOWN}`);
    await row.click();
    const revealed = { command: 'reveal', args: { path: evilPath } };
    await expect.poll(() => commands(page, 'reveal')).toEqual([revealed, revealed]);

    // The confirmation reads the name as shown; the move gets the name itself.
    await fake(page, 'F.answers.push("Delete");');
    await hoverAndClick(row, '.act.danger');
    await expect.poll(async () => (await fake<DialogRequest[]>(page, 'return F.dialogs;'))[0]?.message).toBe(
      `${EVIL_SHOWN} - 4.00 GB. The object goes to the Trash.`,
    );
    await expect.poll(() => commands(page, 'recycle')).toEqual([{ command: 'recycle', args: { path: evilPath, view: { path: dirPath, depth: 6 } } }]);
    await expect.poll(() => text(page, '#toast')).toBe(`To Trash: ${EVIL_SHOWN} - 4.00 GB`);
    await expect.poll(() => rowNames(page)).toEqual(['plain.txt']);
    expect(problems).toEqual([]);
    await close();
  });
});

describe('the items of a merged entry', () => {
  /** 250 files of falling sizes: the 210 after the fortieth fold into one merged entry. */
  const MANY = d('/srv/many', Array.from({ length: 250 }, (_, i) => f(`f${String(i).padStart(3, '0')}.bin`, (1000 - i) * 1024)));
  const itemNames = (page: Page) => page.locator('#list .row:not(.is-merged):not(.is-gone) .row-name').allTextContents();
  const names = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => `f${String(from + k).padStart(3, '0')}.bin`);

  it('open in pages from the list, largest first, each with its actions, and lead back to the list', async () => {
    const { page, problems, close } = await open({ trees: { '/srv/many': MANY }, initialPath: '/srv/many' });
    await page.waitForSelector('#view-chart:not([hidden])');
    const mergedRow = page.locator('#list .row.is-merged');
    expect(await mergedRow.locator('.row-name').textContent()).toBe('210 smaller objects');
    await mergedRow.click();
    await expect.poll(() => itemNames(page)).toEqual(names(40, 140));
    expect((await commands(page, 'get_view')).map((c) => c.args)).toEqual([
      { path: '/srv/many', depth: 6 },
      { path: '/srv/many', depth: 6, offset: 0, limit: 100 },
    ]);
    expect(await text(page, '#list .merged-head .row-name')).toBe('210 smaller objects');
    expect(await text(page, '#list .more-row .row-name')).toBe('Show 100 more');
    // The chart keeps the folder's merge: its top ring still ends in the merged sector.
    await page.locator('#list .more-row').click();
    await expect.poll(() => itemNames(page)).toEqual(names(40, 240));
    expect(await text(page, '#list .more-row .row-name')).toBe('Show 10 more');
    await page.locator('#list .more-row').click();
    await expect.poll(() => itemNames(page)).toEqual(names(40, 250));
    expect(await page.locator('#list .more-row').count()).toBe(0);
    // An item of the list has the usual actions: reveal, and move to the Trash.
    const item = page.locator('#list .row', { hasText: 'f045.bin' });
    // Deep in a long list: scrolled to first, so the click that follows the
    // hover does not scroll the row out from under the pointer.
    await item.scrollIntoViewIfNeeded();
    await expect.poll(() => item.evaluate((el) => el.getAnimations().filter((a) => a.playState === 'running').length)).toBe(0);
    await hoverAndClick(item, '.act');
    await expect.poll(() => commands(page, 'reveal')).toEqual([{ command: 'reveal', args: { path: '/srv/many/f045.bin' } }]);
    await fake(page, 'F.answers.push("Delete");');
    await hoverAndClick(item, '.act.danger');
    await expect.poll(() => commands(page, 'recycle')).toEqual([
      { command: 'recycle', args: { path: '/srv/many/f045.bin', view: { path: '/srv/many', depth: 6 } } },
    ]);
    // The view is read again and the list stays on the merged entry's items, less the one removed.
    // The row collapses first, then three pages are read again: give it time on a busy machine.
    await expect.poll(() => text(page, '#list .merged-head .row-name'), { timeout: 10_000 }).toBe('209 smaller objects');
    expect(await itemNames(page)).toEqual(names(40, 250).filter((n) => n !== 'f045.bin'));
    // Back to the folder's own list with the head row, and again with Escape.
    await page.locator('#list .merged-head').click();
    await expect.poll(() => rowNames(page)).toHaveLength(41);
    expect(await text(page, '#list .row.is-merged .row-name')).toBe('209 smaller objects');
    await page.locator('#list .row.is-merged').click();
    await page.waitForSelector('#list .merged-head');
    await page.keyboard.press('Escape');
    await expect.poll(() => rowNames(page)).toHaveLength(41);
    expect(await crumbs(page)).toEqual(['many']);
    expect(problems).toEqual([]);
    await close();
  });

  it('a folder inside opens from the merged entry\u2019s list', async () => {
    const NESTED = d('/srv/nest', [
      ...Array.from({ length: 40 }, (_, i) => f(`big${String(i).padStart(2, '0')}.bin`, 10 * GB)),
      d('inner', [f('deep.bin', 1 * GB)]),
    ]);
    const { page, close } = await open({ trees: { '/srv/nest': NESTED }, initialPath: '/srv/nest' });
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await text(page, '#list .row.is-merged .row-name')).toBe('1 smaller object');
    await page.locator('#list .row.is-merged').click();
    await page.locator('#list .row', { hasText: 'inner' }).click();
    await expect.poll(() => crumbs(page)).toEqual(['nest', 'inner']);
    expect(await rowNames(page)).toEqual(['deep.bin']);
    await close();
  });
});

describe('keyboard', () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const a = document.activeElement as HTMLElement | null;
      if (!a) return '';
      if (a.matches('li.row')) return `row:${a.querySelector('.row-name')!.textContent}`;
      return `${a.tagName.toLowerCase()}:${a.getAttribute('aria-label') ?? a.textContent}`;
    });

  it('rows take focus and move with the arrows; Enter, Delete and Tab reach what a pointer reaches', async () => {
    const { page, problems, close } = await scannedHome();
    // Tab reaches the list, whose one tab stop is its first row.
    for (let i = 0; i < 20 && !(await focused(page)).startsWith('row:'); i++) await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('row:Videos');
    expect(await page.locator('#list').getAttribute('role')).toBe('list');
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement!);
      return [s.outlineStyle, s.outlineWidth];
    });
    expect(ring).toEqual(['solid', '2px']);
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('row:Photos');
    await page.keyboard.press('End');
    expect(await focused(page)).toBe('row:50 smaller objects');
    await page.keyboard.press('Home');
    expect(await focused(page)).toBe('row:Videos');
    await page.keyboard.press('ArrowUp');
    expect(await focused(page)).toBe('row:Videos');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe(`row:${XSS}`);
    // A focused row shows its actions in place of its size, and emphasises its item.
    const row = page.locator('#list .row', { hasText: XSS });
    expect(await row.locator('.row-acts').isVisible()).toBe(true);
    expect(await row.locator('.row-size').isVisible()).toBe(false);
    await expect.poll(() => text(page, '#c-name')).toBe(XSS);
    // Tab goes into the row's two actions, labelled with the item's name.
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe(`button:Show in file manager: ${XSS}`);
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe(`button:Move to Trash: ${XSS}`);
    expect(await row.locator('.row-acts').isVisible()).toBe(true);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => commands(page, 'reveal')).toEqual([{ command: 'reveal', args: { path: `/home/${XSS}` } }]);
    // Enter on an action does not also open the row.
    expect(await commands(page, 'get_view')).toHaveLength(1);
    // Delete asks before anything moves.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('row:notes.txt');
    await page.keyboard.press('Delete');
    await expect.poll(async () => (await fake<DialogRequest[]>(page, 'return F.dialogs;')).map((d) => d.message)).toEqual([
      'notes.txt - 1.00 GB. The object goes to the Trash.',
    ]);
    expect(await commands(page, 'recycle')).toEqual([]);
    // Enter opens a folder, and the keyboard carries on in its list.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Photos']);
    await expect.poll(() => focused(page)).toBe('row:2020');
    expect(problems).toEqual([]);
    await close();
  });

  it('Enter opens a merged entry and leads back to it', async () => {
    const { page, close } = await open({ initialPath: '/srv/cache' });
    await page.waitForSelector('#view-chart:not([hidden])');
    await page.locator('#list .row').first().focus();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    // The merged row and the head of its list read alike: wait for the head first.
    await expect.poll(() => page.locator('#list .merged-head').count()).toBe(1);
    await expect.poll(() => focused(page)).toBe('row:5 smaller objects');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('row:f40.bin');
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('#list .row').count()).toBe(41);
    expect(await focused(page)).toBe('row:5 smaller objects');
    await close();
  });
});

describe('the chart tooltip', () => {
  it('never shows for a row, and hides when the pointer leaves the chart and on every navigation', async () => {
    const { page, close } = await scannedHome();
    const tip = () => visible(page, 'tooltip');
    // A row hovered before the pointer was ever on the chart.
    await page.locator('#list .row', { hasText: 'Photos' }).hover();
    await expect.poll(() => text(page, '#c-name')).toBe('Photos');
    expect(await tip()).toBe(false);
    // On the chart it shows; off the chart it hides.
    const videos = await sectorPoint(page, HOME, '/home', '/home/Videos');
    await hoverSector(page, videos, 'Videos');
    expect(await tip()).toBe(true);
    await page.locator('#panel-title').hover();
    expect(await tip()).toBe(false);
    // A click that drills down hides it at once, although the pointer stays.
    await hoverSector(page, videos, 'Videos');
    await page.mouse.click(videos.x, videos.y);
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)', 'Videos']);
    expect(await tip()).toBe(false);
    // Escape climbs and hides it.
    const big = await sectorPoint(page, findNode(HOME, 'Videos'), '/home/Videos', '/home/Videos/big.mkv');
    await hoverSector(page, big, 'big.mkv');
    await page.keyboard.press('Escape');
    await expect.poll(() => crumbs(page)).toEqual(['Home (/home)']);
    expect(await tip()).toBe(false);
    // Back to the drives hides it.
    await hoverSector(page, videos, 'Videos');
    await page.evaluate(() => document.getElementById('btn-back')!.click());
    await expect.poll(() => visible(page, 'view-drives')).toBe(true);
    expect(await tip()).toBe(false);
    await close();
  });

  it('the tooltip names a hostile name literally', async () => {
    const { page, close } = await scannedHome();
    const p = await sectorPoint(page, HOME, '/home', `/home/${XSS}`);
    await hoverSector(page, p, XSS);
    expect(await page.locator('img').count()).toBe(0);
    await close();
  });
});

/**
 * A folder whose two measures disagree: a 40 GB disk image that is sparse
 * (2 GB on disk) beside 10 GB of photos, so the order and the totals change.
 */
const VM = d('/vm', [{ ...f('disk.img', 40 * GB), disk: 2 * GB }, d('photos', [f('a.jpg', 6 * GB), f('b.jpg', 4 * GB)])]);

const measureButton = (page: Page, measure: string) => page.locator(`#measure [data-measure="${measure}"]`);
const pressed = (page: Page) =>
  page.locator('#measure [data-measure]').evaluateAll((els) => els.map((e) => [(e as HTMLElement).dataset.measure, e.getAttribute('aria-pressed')]));
const viewArgs = async (page: Page) => (await commands(page, 'get_view')).map((c) => c.args);

describe('sizes on disk', () => {
  it('the switch reads the view again in the other measure, and the choice holds for deeper folders and new scans', async () => {
    const { page, problems, close } = await open({ trees: { '/vm': VM } });
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    // Nothing to measure before a result.
    expect(await visible(page, 'measure')).toBe(false);
    await fake(page, 'F.picked = "/vm";');
    await page.locator('#btn-folder').click();
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await visible(page, 'measure')).toBe(true);
    expect(await page.locator('#measure').getAttribute('aria-label')).toBe('Sizes shown');
    expect(await pressed(page)).toEqual([['size', 'true'], ['disk', 'false']]);
    expect(await rowNames(page)).toEqual(['disk.img', 'photos']);
    expect(await text(page, '#panel-size')).toBe('50.0 GB');

    await measureButton(page, 'disk').click();
    await expect.poll(() => rowNames(page)).toEqual(['photos', 'disk.img']);
    expect(await pressed(page)).toEqual([['size', 'false'], ['disk', 'true']]);
    expect(await text(page, '#panel-size')).toBe('12.0 GB');
    expect(await text(page, '#c-size')).toBe('12.0 GB');
    expect(await page.locator('#list .row', { hasText: 'disk.img' }).locator('.row-size').textContent()).toBe('2.00 GB');
    expect(await viewArgs(page)).toEqual([{ path: '/vm', depth: 6 }, { path: '/vm', depth: 6, measure: 'disk' }]);
    // The tooltip's share is of the level in the same measure: 2 of 12 GB.
    const box = (await page.locator('#canvas').boundingBox())!;
    const { arcs } = layoutView(cutView(onDisk(VM), '/vm', 6, 0, '/'), box.width, box.height, 0);
    const arc = arcs.find((a) => a.depth === 1 && a.path === '/vm/disk.img')!;
    const mid = { a: (arc.a0 + arc.a1) / 2, r: (arc.r0 + arc.r1) / 2 };
    await hoverSector(page, { x: box.x + box.width / 2 + mid.r * Math.cos(mid.a), y: box.y + box.height / 2 + mid.r * Math.sin(mid.a) }, 'disk.img');
    expect(await text(page, '.tip-sub')).toBe('2.00 GB - 16.7% of this level');

    // Deeper folders and a rescan keep the measure; the scan's message counts on disk.
    await page.locator('#list .row', { hasText: 'photos' }).click();
    await expect.poll(() => crumbs(page)).toHaveLength(2);
    expect((await viewArgs(page)).at(-1)).toEqual({ path: '/vm/photos', depth: 6, measure: 'disk' });
    await page.locator('#btn-rescan').click();
    await page.waitForSelector('#view-scan:not([hidden])');
    await page.waitForSelector('#view-chart:not([hidden])');
    await expect.poll(() => text(page, '#toast')).toBe('Scanned 12.0 GB in 2.3 s');
    expect((await viewArgs(page)).at(-1)).toEqual({ path: '/vm', depth: 6, measure: 'disk' });
    expect(await pressed(page)).toEqual([['size', 'false'], ['disk', 'true']]);

    // A keyboard user reaches the switch and flips it back.
    await measureButton(page, 'size').focus();
    await page.keyboard.press('Space');
    await expect.poll(() => text(page, '#panel-size')).toBe('50.0 GB');
    expect((await viewArgs(page)).at(-1)).toEqual({ path: '/vm', depth: 6 });
    expect(problems).toEqual([]);
    await close();
  });

  it('the freed-space badge counts a moved item in the measure shown', async () => {
    const { page, problems, close } = await open({ trees: { '/vm': VM }, initialPath: '/vm' });
    await page.waitForSelector('#view-chart:not([hidden])');
    await measureButton(page, 'disk').click();
    await expect.poll(() => rowNames(page)).toEqual(['photos', 'disk.img']);
    await fake(page, 'F.recycleMs = 5; F.answers.push("Delete");');
    await hoverAndClick(page.locator('#list .row', { hasText: 'disk.img' }), '.act.danger');
    await expect.poll(() => text(page, '#freed')).toBe('+2.00 GB this session');
    await measureButton(page, 'size').click();
    await expect.poll(() => text(page, '#freed')).toBe('+40.0 GB this session');
    expect(await commands(page, 'recycle')).toEqual([
      { command: 'recycle', args: { path: '/vm/disk.img', view: { path: '/vm', depth: 6, measure: 'disk' } } },
    ]);
    expect(problems).toEqual([]);
    await close();
  });

  it('an open merged entry is read again in the new measure and stays open', async () => {
    const { page, close } = await open({ initialPath: '/srv/cache' });
    await page.waitForSelector('#view-chart:not([hidden])');
    await page.locator('#list .row.is-merged').click();
    await page.waitForSelector('#list .merged-head');
    await measureButton(page, 'disk').click();
    await expect.poll(async () => (await viewArgs(page)).filter((a) => a.measure === 'disk').map((a) => a.offset ?? null)).toEqual([null, 0]);
    await page.waitForSelector('#list .merged-head');
    expect(await page.locator('#list .row:not(.is-merged)').count()).toBe(5);
    await close();
  });
});

/** A folder scanned on another computer, as a scan file holds it. */
const BOX = d('/srv/box', [d('db', [f('main.sqlite', 3 * GB)]), f('backup.tar', 2 * GB)]);
const SCAN_FILES: FakeConfig['scanFiles'] = {
  '/tmp/box.json.gz': { root: '/srv/box', tree: BOX },
  '/tmp/broken.json': 'BAD_SCAN_FILE: line 3, column 7: expected an array',
  '/tmp/locked.json': 'ACCESS_DENIED',
};

describe('scan files', () => {
  it('opens a picked scan file with live counters, and its result offers no Trash, reveal or rescan', async () => {
    const { page, problems, close } = await open({ scanFiles: SCAN_FILES, progressSteps: 4 });
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    await fake(page, 'F.picked = "/tmp/box.json.gz"; F.holdScans = true;');
    await page.locator('#btn-open-scan').click();
    await page.waitForSelector('#view-scan:not([hidden])');
    expect(await text(page, '#scan-path')).toBe('/tmp/box.json.gz');
    await expect.poll(() => text(page, '#scan-counts')).toBe('400 files - 40 folders');
    await fake(page, 'F.holdScans = false; F.finishScan();');
    await page.waitForSelector('#view-chart:not([hidden])');
    const dialogs = await fake<DialogRequest[]>(page, 'return F.dialogs;');
    expect(dialogs).toEqual([
      {
        kind: 'dialog', type: 'open', title: 'Open scan file', directory: false, multiple: false,
        filters: [{ name: 'Scan files', extensions: ['json', 'gz', 'zst'] }, { name: 'All files', extensions: ['*'] }],
      },
    ]);
    expect(await commands(page, 'open_scan_file')).toEqual([{ command: 'open_scan_file', args: { path: '/tmp/box.json.gz', scan: 1 } }]);
    // The result is shown as after a scan, rooted where it was scanned.
    expect(await text(page, '#toast')).toBe('Opened 5.00 GB from a scan file');
    expect(await crumbs(page)).toEqual(['box']);
    expect(await rowNames(page)).toEqual(['db', 'backup.tar']);
    expect(await text(page, '#panel-size')).toBe('5.00 GB');
    const note = 'Opened from a scan file - the files are on another computer';
    expect(await visible(page, 'imported-note')).toBe(true);
    expect(await text(page, '#imported-note')).toBe(note);
    // No drive of this computer holds it.
    expect(await text(page, '.usage-head span')).toBe('box');

    const rescan = page.locator('#btn-rescan');
    expect([await rescan.getAttribute('aria-disabled'), await rescan.getAttribute('title')]).toEqual(['true', note]);
    const row = page.locator('#list .row', { hasText: 'backup.tar' });
    await row.hover();
    const acts = await row.locator('.act').evaluateAll((els) => els.map((e) => [e.getAttribute('aria-disabled'), (e as HTMLElement).title]));
    expect(acts).toEqual([['true', `Show in file manager - ${note}`], ['true', `Move to Trash - ${note}`]]);
    // Inert controls still take a press (Playwright refuses to press what is aria-disabled).
    await row.locator('.act.danger').dispatchEvent('click');
    await expect.poll(() => text(page, '#toast')).toBe(note);
    await rescan.dispatchEvent('click');
    await row.click(); // a file row reveals
    await row.focus();
    await page.keyboard.press('Delete');
    await page.waitForTimeout(150);
    expect(await fake<number>(page, 'return F.dialogs.length;')).toBe(1);
    for (const command of ['recycle', 'reveal', 'start_scan']) expect(await commands(page, command)).toEqual([]);
    expect(await visible(page, 'view-chart')).toBe(true);

    // A scan after it is an ordinary result again.
    await page.locator('#btn-back').click();
    await page.locator('.drive', { hasText: 'Home' }).click();
    await page.waitForSelector('#view-chart:not([hidden])');
    await page.waitForFunction(() => document.querySelectorAll('#list .row').length > 0);
    expect(await visible(page, 'imported-note')).toBe(false);
    expect(await rescan.getAttribute('aria-disabled')).toBe(null);
    expect(problems).toEqual([]);
    await close();
  });

  it.each([
    ['/tmp/broken.json', 'This is not a readable scan file: line 3, column 7: expected an array'],
    ['/tmp/locked.json', 'No permission to read the scan file'],
    ['/tmp/gone.json', 'The scan file was not found'],
  ])('a failure reading %s returns to the drives and says why', async (file, message) => {
    const { page, problems, close } = await open({ scanFiles: SCAN_FILES });
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    await fake(page, `F.picked = ${JSON.stringify(file)};`);
    await page.locator('#btn-open-scan').click();
    await expect.poll(() => text(page, '#toast')).toBe(message);
    expect(await visible(page, 'view-drives')).toBe(true);
    expect(await commands(page, 'get_view')).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  });

  it('at start-up opens the scan file named on the command line when no folder is', async () => {
    const { page, close } = await open({ scanFiles: SCAN_FILES, initialScanFile: '/tmp/box.json.gz' });
    await page.waitForSelector('#view-chart:not([hidden])');
    const calls = await fake<string[]>(page, 'return F.calls.map((c) => c.command);');
    expect(calls.filter((c) => c.startsWith('initial') || c.endsWith('_scan_file') || c === 'start_scan')).toEqual([
      'initial_path', 'initial_scan_file', 'open_scan_file',
    ]);
    expect(await visible(page, 'imported-note')).toBe(true);
    await close();
  });

  it('in a browser tab the page asks for the file path itself', async () => {
    const { page, problems, close } = await open({ scanFiles: SCAN_FILES, road: 'http' }, { locale: 'ru-RU' });
    await page.waitForFunction(() => document.querySelectorAll('.drive').length === 3);
    await page.locator('#btn-open-scan', { hasText: 'Открыть файл сканирования' }).click();
    const box = page.locator('dialog.folder-dialog');
    expect(await box.locator('.dlg-title').textContent()).toBe('Открыть файл сканирования');
    expect(await box.locator('.dlg-label').textContent()).toBe('Путь к файлу сканирования');
    await box.locator('.dlg-field').fill('/tmp/box.json.gz');
    await box.locator('button', { hasText: 'Открыть' }).click();
    await page.waitForSelector('#view-chart:not([hidden])');
    expect(await commands(page, 'open_scan_file')).toEqual([{ command: 'open_scan_file', args: { path: '/tmp/box.json.gz', scan: 1 } }]);
    expect(await text(page, '#imported-note')).toBe('Открыто из файла сканирования - файлы на другом компьютере');
    expect(await fake<DialogRequest[]>(page, 'return F.dialogs;')).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  });
});

describe('messages and figures', () => {
  it.each([
    ['en-US', 3, `Scanned ${(54).toFixed(1)} GB in 2.3 s - 3 folders could not be read`],
    ['en-US', 1, `Scanned ${(54).toFixed(1)} GB in 2.3 s - 1 folder could not be read`],
    ['ru-RU', 1, 'Просканировано 54.0 GB за 2.3 с - не удалось прочитать 1 папку'],
    ['en-US', 0, `Scanned ${(54).toFixed(1)} GB in 2.3 s`],
  ])('in %s a scan with %i unreadable folders says so', async (locale, unreadable, message) => {
    const { page, close } = await scannedHome({ unreadable }, { locale });
    await expect.poll(() => text(page, '#toast')).toBe(message);
    await close();
  });

  it.each([
    ['en-US', { disk_estimated: 2 }, `Scanned ${(54).toFixed(1)} GB in 2.3 s - size on disk estimated for 2 folders`],
    ['en-US', { placeholders: 4 }, `Scanned ${(54).toFixed(1)} GB in 2.3 s - 4 files are online only: counted at their size, 0 on disk`],
    [
      'ru-RU',
      { unreadable: 1, disk_estimated: 1, placeholders: 1 },
      'Просканировано 54.0 GB за 2.3 с - не удалось прочитать 1 папку - место на диске оценено для 1 папки - ' +
        '1 файл только в облаке: учтён по размеру, 0 на диске',
    ],
    // A read of the NTFS file table says so first; a walk says nothing of how it went.
    ['en-US', { method: 'ntfs' }, `Scanned ${(54).toFixed(1)} GB in 2.3 s - fast scan: read from the NTFS master file table`],
    ['en-US', { method: 'walk' }, `Scanned ${(54).toFixed(1)} GB in 2.3 s`],
    [
      'ru-RU',
      { method: 'ntfs', unreadable: 2 },
      'Просканировано 54.0 GB за 2.3 с - быстрое сканирование: прочитано из главной таблицы файлов NTFS - ' +
        'не удалось прочитать 2 папки',
    ],
  ] as const)('in %s a scan with %j says so', async (locale, counts, message) => {
    const { page, close } = await scannedHome(counts, { locale });
    await expect.poll(() => text(page, '#toast')).toBe(message);
    await close();
  });

  it('a refused deletion names the mount point inside, and a long message wraps inside the window', async () => {
    const { page, close } = await scannedHome({}, { width: 1000 });
    const mount = `/home/Videos/${'mnt-'.repeat(60)}disk`;
    await fake(page, `F.answers.push("Delete"); F.failNext.recycle = ${JSON.stringify(`MOUNT_INSIDE:${mount}`)};`);
    const row = page.locator('#list .row', { hasText: 'Videos' });
    await row.hover();
    await row.locator('.act.danger').click();
    await expect.poll(() => text(page, '#toast')).toBe(`another file system is mounted inside it at ${mount} - nothing was deleted`);
    const box = (await page.locator('#toast').boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(14);
    expect(box.x + box.width).toBeLessThanOrEqual(1000 - 14);
    // More than one line of 13 px text.
    expect(box.height).toBeGreaterThan(60);
    expect(await rowNames(page)).toContain('Videos');
    await close();
  });

  it('no bar segment is drawn past its track, even when sparse files outgrow the drive', async () => {
    const { page, close } = await scannedHome({
      drives: [
        { path: '/', label: '', total: 100 * GB, free: 40 * GB, removable: false },
        // The scanned folder counts 54 GB on a drive of 10 GB; the system reports more used than it holds.
        { path: '/home', label: 'Home', total: 10 * GB, free: 0, used: 12 * GB, removable: false },
      ],
    });
    const widths = await page.locator('.usage-bar .seg').evaluateAll((els) => els.map((e) => parseFloat((e as HTMLElement).style.width)));
    expect(widths).toEqual([0, 100]);
    await page.evaluate(() => document.getElementById('btn-back')!.click());
    await expect.poll(() => page.locator('.drive-fill').evaluateAll((els) => els.map((e) => (e as HTMLElement).style.width))).toEqual(['60%', '100%']);
    await close();
  });
});

// Keep the tree under test honest: the fixture's sizes are what the assertions assume.
it('fixture sizes', () => {
  expect(HOME.size).toBe(54 * GB + 50_000);
  expect(findNode(HOME, 'Photos').size).toBe(6 * GB);
});
