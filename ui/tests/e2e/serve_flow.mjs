// The browser flow (serve_steps.mjs) against the Linux quillmoor-serve, in a
// temporary home with its own Trash: a confirmed deletion moves the item to
// that Trash and the view is repaired. Then the road itself is put under
// load and attack: twenty tabs of one browser at once (the page once held
// one of the browser's six connections per server for its events), another
// program on another loopback port that the tab visits and that plants
// cookies, and a tab whose address carries a key the server never issued.
//
//   node ui/tests/e2e/serve_flow.mjs PATH/TO/quillmoor-serve
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { XSS } = await import(path.join(here, 'fixture.mjs'));
const { runServeFlow } = await import(path.join(here, 'serve_steps.mjs'));
const { waitUntil } = await import(path.join(here, 'serve_kit.mjs'));

const TABS = 20;
const REFUSED = "Open the address the Quillmoor server printed: it carries this run's key";

// Scans `folder` from a tab through the in-page field, until the chart shows.
// The presses are dispatched rather than aimed: with twenty tabs drawing at
// once, waiting for each button to hold still would take most of the step.
async function scanIn(tab, folder) {
  await tab.locator('#btn-folder').dispatchEvent('click');
  const dialog = tab.locator('dialog.folder-dialog');
  await dialog.waitFor({ state: 'visible' });
  await tab.fill('#folder-field', folder);
  await dialog.locator('.dlg-ok').dispatchEvent('click');
  await waitUntil('the chart', () => tab.locator('#view-chart').first().isVisible(), 30000);
}

// Every event name the page's own socket receives, kept in window.__events
// of each page of `context` opened from now on, and how many sockets it made.
function recordSocketEvents(context) {
  return context.addInitScript(() => {
    const Real = window.WebSocket;
    window.__events = [];
    window.__sockets = 0;
    window.WebSocket = class extends Real {
      constructor(...args) {
        super(...args);
        window.__sockets += 1;
        this.addEventListener('message', (m) => {
          try {
            window.__events.push(JSON.parse(m.data).event);
          } catch {
            window.__events.push(`not JSON: ${String(m.data).slice(0, 40)}`);
          }
        });
      }
    };
  });
}

// Another program on another loopback port: it records every request it
// gets, and its page plants cookies for 127.0.0.1 (which every port of the
// host shares): ones named like the old road's marks and session, and a jar
// of about 700 KiB. The page then asks the real server for what it can get
// without the key, and reports what it could see.
async function startOtherPort(realPort) {
  const requests = [];
  const jar = 175;
  const html = `<!doctype html><title>other</title><script>
    for (let i = 0; i < ${jar}; i++) document.cookie = 'jar' + i + '=' + 'x'.repeat(4000) + '; path=/';
    (async () => {
      const seen = { cookie: document.cookie.length, storage: JSON.stringify({ ...localStorage }), referrer: document.referrer, name: window.name };
      try {
        const r = await fetch('http://127.0.0.1:${realPort}/bridge', {
          method: 'POST', credentials: 'include', body: JSON.stringify({ kind: 'invoke', command: 'list_drives', args: {} }),
        });
        seen.bridge = r.status + ' ' + (await r.text());
      } catch (e) {
        seen.bridge = 'blocked';
      }
      seen.socket = await new Promise((resolve) => {
        const ws = new WebSocket('ws://127.0.0.1:${realPort}/events', ['quillmoor']);
        ws.onopen = () => resolve('open');
        ws.onclose = () => resolve('refused');
      });
      await fetch('/report', { method: 'POST', body: JSON.stringify(seen) });
      document.title = 'reported';
    })();
  </script>`;
  // Its own requests carry the planted jar too.
  const server = http.createServer({ maxHeaderSize: 4 << 20 }, (req, res) => {
    let body = '';
    req.setEncoding('latin1');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url === '/') {
        res.writeHead(200, {
          'Content-Type': 'text/html',
          'Set-Cookie': [
            'quillmoor-road=http; Path=/',
            'quillmoor-paths=windows; Path=/',
            `quillmoor-${realPort}=garbage; Path=/`,
            `quillmoor-serve=${encodeURIComponent(JSON.stringify({ token: '1'.repeat(64), paths: 'windows' }))}; Path=/`,
          ],
        });
        res.end(html);
      } else {
        res.writeHead(204);
        res.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function roadSteps({ step, page, parts, browser, context, origin, token, fixtureNative }) {
  await step(`${TABS} tabs of one browser load the drives, scan, and each one's socket gets every scan's events`, async () => {
    await recordSocketEvents(context);
    const tabs = await Promise.all(Array.from({ length: TABS }, () => context.newPage()));
    try {
      await Promise.all(tabs.map((tab) => tab.goto(`${origin}/`)));
      await Promise.all(
        tabs.map((tab, i) => waitUntil(`the drives in tab ${i + 1}`, async () => (await tab.locator('#drives .drive').count()) > 0, 30000)),
      );
      for (const tab of tabs) {
        await scanIn(tab, fixtureNative);
        assert.deepEqual(await tab.locator('#crumbs .crumb').allTextContents(), ['fixture']);
      }
      const seen = () => Promise.all(tabs.map((tab) => tab.evaluate(() => ({ events: window.__events, sockets: window.__sockets }))));
      const count = (events, name) => events.filter((e) => e === name).length;
      // The last scan's end reaches the other tabs a moment after its own.
      const all = await waitUntil(`${TABS} ends of a scan in every tab`, async () => {
        const now = await seen();
        return now.every(({ events }) => count(events, 'scan:done') >= TABS) && now;
      }).catch(() => seen());
      for (const [i, { events, sockets }] of all.entries()) {
        assert.equal(sockets, 1, `tab ${i + 1}`);
        assert.equal(count(events, 'scan:done'), TABS, `tab ${i + 1}: ${JSON.stringify(events)}`);
        assert.ok(count(events, 'scan:progress') > 0, `tab ${i + 1}: ${JSON.stringify(events)}`);
      }
    } finally {
      await Promise.all(tabs.map((tab) => tab.close()));
    }
  });

  await step('another loopback port the tab visits gets nothing of the key, and its cookies lock nothing out', async () => {
    const realPort = new URL(origin).port;
    const other = await startOtherPort(realPort);
    try {
      // Left from the real page itself, as a link followed from it would be.
      await page.evaluate((url) => {
        location.href = url;
      }, other.url);
      await waitUntil('the other page reporting', async () => (await page.title()) === 'reported', 20000);
      assert.ok(other.requests.length >= 2, JSON.stringify(other.requests.map((r) => r.url)));
      for (const request of other.requests) {
        assert.ok(!JSON.stringify(request).includes(token), `${request.method} ${request.url} carries the key`);
        assert.ok(!(request.headers.referer ?? '').startsWith(origin), `${request.url} names the page it came from`);
      }
      const report = JSON.parse(other.requests.find((r) => r.url === '/report').body);
      assert.equal(report.storage, '{}');
      assert.equal(report.socket, 'refused');
      assert.ok(!/^200 /.test(report.bridge), report.bridge);
      assert.ok(report.cookie > 600 * 1024, `only ${report.cookie} bytes of cookies were planted`);

      // Every request to the real server now carries the whole jar.
      const landed = await page.goto(`${origin}/`).catch((error) => error);
      assert.equal(landed instanceof Error ? String(landed) : landed.status(), 200, 'the planted cookies lock the page out');
      // The planted cookies reach the real server and the real page's scripts ...
      assert.ok((await page.evaluate(() => document.cookie)).includes('quillmoor-paths=windows'));
      // ... and change nothing: the drives show, and paths keep the server's form.
      await waitUntil('the drive cards', async () => (await page.locator('#drives .drive').count()) > 0, 15000);
      await scanIn(page, fixtureNative);
      assert.deepEqual(await parts.crumbs(), ['fixture']);
      assert.deepEqual(await parts.crumbPaths(), [fixtureNative]);
    } finally {
      await other.close();
    }
  });

  await step('a tab whose address carries a key the server never issued says how to get in and shows no drives', async () => {
    const stranger = await browser.newContext({ locale: 'en-US' });
    try {
      const tab = await stranger.newPage();
      await tab.goto(`${origin}/#token=${'0'.repeat(64)}&paths=posix`);
      await waitUntil('the plain message', async () => (await tab.locator('#toast').textContent()) === REFUSED, 20000);
      assert.equal(await tab.locator('#drives .drive').count(), 0);
      assert.equal(tab.url(), `${origin}/`);
      // A key the server refused is not kept for the origin's other tabs.
      assert.equal(await tab.evaluate(() => localStorage.getItem('quillmoor-serve')), null);
      // A tab with no key at all is told the same.
      const fresh = await browser.newContext({ locale: 'en-US' });
      const plain = await fresh.newPage();
      await plain.goto(`${origin}/`);
      await waitUntil('the plain message at the plain address', async () => (await plain.locator('#toast').textContent()) === REFUSED, 20000);
      assert.equal(await plain.locator('#drives .drive').count(), 0);
      await fresh.close();
    } finally {
      await stranger.close();
    }
  });
}

await runServeFlow({
  entry: 'serve_flow.mjs',
  usage: 'QUILLMOOR_SERVE_BINARY',
  workPrefix: 'quillmoor-serve-',
  hostile: XSS,
  bulk: [40, 100],
  fixtureIn: (work) => path.join(work, 'home', 'fixture'),
  begin: async ({ work }) => {
    const env = {
      ...process.env,
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CACHE_HOME: path.join(work, 'cache'),
      XDG_CONFIG_HOME: path.join(work, 'config'),
      XDG_RUNTIME_DIR: path.join(work, 'run'),
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    for (const dir of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) {
      mkdirSync(dir, { recursive: true, mode: 0o700 });
    }
    return env;
  },
  server: (binary) => [binary, ['--no-open']],
  paths: 'posix',
  nativePath: (p) => p,
  separator: '/',
  rootDrive: '/',
  drives: [],
  binName: 'Trash',
  confirmedDeletion: ({ step, page, parts, fixture, env, hostile }) =>
    step('a confirmed deletion moves the item to the Trash and repairs the view', async () => {
      const { rows, text, rowAction, confirmation } = parts;
      await rowAction(hostile, '.act.danger');
      await confirmation.waitFor({ state: 'visible' });
      assert.ok((await confirmation.locator('.dlg-message').textContent()).includes(hostile));
      assert.equal(await page.locator('img').count(), 0);
      await confirmation.locator('button', { hasText: 'Delete' }).click();
      await waitUntil('the message', async () => (await text('#toast')) === `To Trash: ${hostile} - 1.91 MB`);
      await waitUntil('the repaired view', async () => (await text('#panel-size')) === '4.86 MB');
      assert.deepEqual((await rows()).slice(0, 3), ['Videos', 'Photos', 'notes.txt']);
      assert.equal(await text('#freed'), '+1.91 MB this session');
      assert.equal(existsSync(path.join(fixture, hostile)), false);
      assert.deepEqual(readdirSync(path.join(env.XDG_DATA_HOME, 'Trash', 'files')), [hostile]);
      const info = readFileSync(path.join(env.XDG_DATA_HOME, 'Trash', 'info', `${hostile}.trashinfo`), 'utf8');
      assert.match(info, /^\[Trash Info\]\nPath=/);
      assert.equal(await page.locator('img').count(), 0);
    }),
  moreSteps: roadSteps,
  timeouts: { address: 10000, drives: 10000, chart: 20000, end: 10000 },
});
