// The real program under a virtual display, driven through WebKitWebDriver:
// the page under its content-security policy, the bridge (commands, scan
// events, bridge.ts), the window operations and drag regions, and the end of
// the process when the window closes. Started by run_gui_test.sh, which
// provides DISPLAY (with openbox), a temporary HOME and QUILLMOOR_BINARY.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import assert from 'node:assert/strict';
import { startDriver, endRun, openSession, childPids, isAlive, sleep, waitFor, stepReporter } from './webdriver.mjs';

const binary = process.env.QUILLMOOR_BINARY;
const work = process.env.QUILLMOOR_GUI_WORK;
const bridgeTs = process.env.QUILLMOOR_BRIDGE_TS || '';
const uiDir = process.env.QUILLMOOR_UI_DIR || '';

// --- Fixture folder: 3 folders of 7 files of 1000 bytes, one empty folder.
const fixture = path.join(work, 'fixture');
const FILES = 21;
for (let d = 0; d < 3; d++) {
  mkdirSync(path.join(fixture, `dir${d}`), { recursive: true });
  for (let f = 0; f < 7; f++) writeFileSync(path.join(fixture, `dir${d}`, `f${f}.bin`), Buffer.alloc(1000, 7));
}
mkdirSync(path.join(fixture, 'empty'), { recursive: true });

// --- X helpers -------------------------------------------------------------------
const x = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
function geometry(win) {
  const out = {};
  for (const line of x('getwindowgeometry', '--shell', win).split('\n')) {
    const [k, v] = line.split('=');
    out[k] = Number(v);
  }
  return { x: out.X, y: out.Y, width: out.WIDTH, height: out.HEIGHT };
}
const near = (a, b, slack = 3) => Math.abs(a - b) <= slack;
// One screen pixel as [r, g, b].
function pixelAt(px, py) {
  const out = execFileSync('import', ['-window', 'root', '-depth', '8', '-crop', `1x1+${px}+${py}`, 'txt:-'], { encoding: 'utf8' });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split('\n').slice(1).join('\n'));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}
const hasProgram = (name) => {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
// Lets the desktop show wherever the window is see-through: nothing of the
// page is painted any more.
const CLEAR_PAGE = `
  document.documentElement.style.background = 'transparent';
  document.body.style.background = 'transparent';
  document.body.style.visibility = 'hidden';
  return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

// Presses at (px, py) in screen coordinates, moves by (dx, dy) in steps,
// releases. The pauses let the page's request reach the host and the window
// manager take the pointer over.
async function pressDragRelease(px, py, dx, dy) {
  x('mousemove', String(px), String(py));
  await sleep(150);
  x('mousedown', '1');
  await sleep(150);
  x('mousemove', String(px + 4), String(py + 4));
  await sleep(400);
  for (let i = 1; i <= 4; i++) {
    x('mousemove', String(px + Math.round((dx * i) / 4)), String(py + Math.round((dy * i) / 4)));
    await sleep(120);
  }
  await sleep(200);
  x('mouseup', '1');
  await sleep(400);
}

// Page-side helpers: the host's own channel, as the bridge module uses it.
const post = (session, message) =>
  session.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__quillmoorHost.post(arguments[0]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [message],
  );

const { step, fail, exitCode } = stepReporter();

const driver = await startDriver();
let session;
let appPid;
try {
  session = await openSession(driver, binary, []);
  appPid = childPids(driver.proc.pid)[0];
  await waitFor('the page to load', () => session.run('return document.readyState === "complete";'));
  const win = await waitFor('the window', () => {
    try {
      return x('search', '--onlyvisible', '--name', '^Quillmoor$').split('\n')[0];
    } catch {
      return null;
    }
  });

  await step('the page comes from the app origin with its policy; an inline script is blocked', async () => {
    const href = await session.run('return location.href;');
    assert.equal(href, 'quillmoor://app/index.html');
    const probe = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);
      setTimeout(() => done({ ran: window.__inlineRan === true, seen }), 300);`);
    assert.equal(probe.ran, false, 'the inline script ran');
    assert.ok(probe.seen.some((d) => d.startsWith('script-src')), `violations: ${probe.seen}`);
    const answers = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/index.html', '/nothing-here.js', '/INDEX.HTML'].map((p) => fetch(p).then((r) => ({
        status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') }))))
        .then(done, (e) => done(String(e)));`);
    assert.equal(answers[0].status, 200);
    assert.match(answers[0].type, /^text\/html/);
    assert.equal(answers[0].csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
    assert.equal(answers[1].status, 404);
    assert.equal(answers[2].status, 404);
  });

  await step("the page's fonts name no family this machine lacks", async () => {
    // The host leaves out of the style sheet's font lists what fontconfig
    // does not have: the webview would look each one up for every size and
    // weight before falling back to the next family.
    const installed = new Set(
      execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' })
        .split('\n')
        .flatMap((line) => line.split(','))
        .map((family) => family.trim().toLowerCase()),
    );
    const generic = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'emoji', 'math',
      'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded', 'inherit', 'initial', 'unset', 'revert', 'revert-layer', '-webkit-standard']);
    const lists = await session.run(`
      return [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .map((rule) => rule.style && rule.style.fontFamily).filter(Boolean);`);
    assert.ok(lists.length > 0 || !uiDir, 'the page names no fonts');
    for (const list of lists) {
      for (const family of list.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''))) {
        if (generic.has(family.toLowerCase())) continue;
        assert.ok(installed.has(family.toLowerCase()), `"${family}" is not installed here, yet the page asks for it (${list})`);
      }
    }
  });

  await step('commands round-trip through the bridge', async () => {
    assert.deepEqual(await post(session, { kind: 'invoke', command: 'cancel_scan', args: {} }), { ok: null });
    assert.deepEqual(await post(session, { kind: 'invoke', command: 'no_such_command', args: {} }), {
      err: 'command no_such_command not found',
    });
    const refused = await post(session, { kind: 'invoke', command: 'start_scan', args: { path: 42 } });
    assert.match(refused.err, /path/);
    const notAllowed = await post(session, { kind: 'window', operation: 'set_size', width: 10, height: 10 });
    assert.match(notAllowed.err, /not allowed/);
  });

  await step('a scan of a fixture folder delivers progress, then one done event', async () => {
    const events = await session.runAsync(
      `const done = arguments[arguments.length - 1];
       const seen = [];
       const host = window.__quillmoorHost;
       // Key order is recorded here: WebDriver's own answer does not keep it.
       const off1 = host.listen('scan:progress', (p) => seen.push(['scan:progress', p, Object.keys(p)]));
       const off2 = host.listen('scan:done', (p) => {
         seen.push(['scan:done', p, Object.keys(p)]);
         // Anything after the done event would show up within this wait.
         setTimeout(() => { off1(); off2(); done(seen); }, 400);
       });
       host.post({ kind: 'invoke', command: 'start_scan', args: { path: arguments[0] } })
         .then((r) => seen.push(['answer', r]), (e) => done(['failed', e]));`,
      [fixture],
    );
    assert.deepEqual(events[0], ['answer', null], 'start_scan answers null before any event');
    const names = events.map((e) => e[0]);
    assert.equal(names.filter((n) => n === 'scan:done').length, 1);
    assert.equal(names[names.length - 1], 'scan:done', `order: ${names}`);
    const [, doneEvent, doneKeys] = events[events.length - 1];
    assert.deepEqual(doneKeys, [
      'path', 'size', 'files', 'dirs', 'ms', 'cancelled', 'unreadable', 'scan', 'disk_size', 'disk_estimated',
      'placeholders', 'method',
    ]);
    assert.equal(doneEvent.unreadable, 0);
    // Linux has no estimated folders nor online-only files.
    assert.equal(doneEvent.disk_estimated, 0);
    assert.equal(doneEvent.placeholders, 0);
    // Linux always walks.
    assert.equal(doneEvent.method, 'walk');
    assert.equal(doneEvent.path, fixture);
    assert.equal(doneEvent.files, FILES);
    assert.equal(doneEvent.size, FILES * 1000);
    assert.equal(doneEvent.cancelled, false);
    for (const [name, , keys] of events.slice(1, -1)) {
      assert.equal(name, 'scan:progress');
      assert.deepEqual(keys, ['files', 'dirs', 'bytes', 'scan']);
    }
  });

  if (bridgeTs && existsSync(bridgeTs)) {
    await step('bridge.ts drives the host: invoke, listen, window, errors as text', async () => {
      const require = createRequire(path.join(uiDir, 'package.json'));
      const esbuild = require('esbuild');
      const built = await esbuild.build({
        entryPoints: [bridgeTs],
        bundle: true,
        format: 'iife',
        globalName: '__bridgeBundle',
        write: false,
        target: 'es2022',
      });
      const code = built.outputFiles[0].text;
      await session.run(`${code}; window.__bridgeUnderTest = __bridgeBundle;`);
      const out = await session.runAsync(`
        const done = arguments[arguments.length - 1];
        const b = window.__bridgeUnderTest;
        (async () => {
          const r = {};
          r.cancel = await b.invoke('cancel_scan');
          r.unknown = await b.invoke('nope').then(() => 'resolved', (e) => e);
          r.maximized = await b.appWindow.isMaximized();
          r.refusedDirection = await b.appWindow.startResizeDragging('Up').then(() => 'resolved', (e) => e);
          let doneSeen = null;
          const off = await b.listen('scan:done', (p) => { doneSeen = p; });
          await b.invoke('start_scan', { path: arguments[0] });
          for (let i = 0; i < 100 && !doneSeen; i++) await new Promise((s) => setTimeout(s, 50));
          off();
          r.done = doneSeen;
          return r;
        })().then(done, (e) => done({ threw: String(e) }));`, [fixture]);
      assert.equal(out.cancel, null);
      assert.equal(out.unknown, 'command nope not found');
      assert.equal(out.maximized, false);
      assert.equal(typeof out.refusedDirection, 'string');
      assert.equal(out.done && out.done.files, FILES);
    });
  }

  await step('the window opens centred at 1180x760 and cannot be made smaller than 900x600', async () => {
    const g = geometry(win);
    assert.ok(near(g.width, 1180) && near(g.height, 760), JSON.stringify(g));
    assert.ok(near(g.x, (1600 - 1180) / 2) && near(g.y, (1000 - 760) / 2), JSON.stringify(g));
    x('windowsize', win, '500', '300');
    await sleep(400);
    const small = geometry(win);
    assert.ok(small.width >= 900 && small.height >= 600, JSON.stringify(small));
    x('windowsize', win, '1180', '760');
    x('windowmove', win, '210', '120');
    await sleep(400);
  });

  await step('maximise toggles, is reported, and sends the resized event', async () => {
    const seen = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      const host = window.__quillmoorHost;
      const sizes = [];
      const off = host.listen('window:resized', (s) => sizes.push(s));
      const ask = () => host.post({ kind: 'window', operation: 'is_maximized' });
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      (async () => {
        const before = await ask();
        await host.post({ kind: 'window', operation: 'toggle_maximize' });
        await wait(800);
        const during = await ask();
        await host.post({ kind: 'window', operation: 'toggle_maximize' });
        await wait(800);
        const after = await ask();
        off();
        return { before, during, after, sizes };
      })().then(done, (e) => done({ threw: String(e) }));`);
    assert.deepEqual([seen.before, seen.during, seen.after], [false, true, false], JSON.stringify(seen));
    assert.ok(seen.sizes.some((s) => s.width === 1600 && s.height === 1000), JSON.stringify(seen.sizes));
  });

  await step('zoom keys and Ctrl+wheel do not zoom the page', async () => {
    const probe = () => session.run('return [innerWidth, innerHeight, devicePixelRatio, visualViewport.scale];');
    const before = await probe();
    const g = geometry(win);
    x('mousemove', String(g.x + 600), String(g.y + 400));
    x('key', '--window', win, 'ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add', 'ctrl+minus');
    x('keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl');
    await sleep(400);
    assert.deepEqual(await probe(), before);
  });

  await step('minimise hides the window', async () => {
    await post(session, { kind: 'window', operation: 'minimize' });
    await waitFor('the window to be iconified', () => /_NET_WM_STATE_HIDDEN/.test(execFileSync('xprop', ['-id', win, '_NET_WM_STATE'], { encoding: 'utf8' })));
    x('windowactivate', '--sync', win);
    await sleep(300);
  });

  // A drag region and a resize handle placed by the test, so this does not
  // depend on the page's own markup.
  const zones = await session.run(`
    const bar = document.createElement('div');
    bar.setAttribute('data-drag-region', '');
    bar.style.cssText = 'position:fixed;left:300px;top:200px;width:400px;height:40px;z-index:2147483647;background:#345';
    const child = document.createElement('span');
    child.style.cssText = 'position:absolute;left:300px;top:5px;width:60px;height:30px;background:#a53';
    bar.appendChild(child);
    const handle = document.createElement('div');
    handle.style.cssText = 'position:fixed;right:0;bottom:0;width:22px;height:22px;z-index:2147483647;background:#3a5';
    handle.addEventListener('mousedown', (e) => {
      e.preventDefault();
      window.__quillmoorHost.post({ kind: 'window', operation: 'start_resize_drag', direction: 'SouthEast' });
    });
    document.body.append(bar, handle);
    return { bar: [320, 220], child: [630, 220], handle: [innerWidth - 11, innerHeight - 11] };`);

  await step('a press on the drag region itself moves the window; on its child it does not', async () => {
    const start = geometry(win);
    await pressDragRelease(start.x + zones.child[0], start.y + zones.child[1], 90, 50);
    const unmoved = geometry(win);
    assert.ok(near(unmoved.x, start.x) && near(unmoved.y, start.y), `${JSON.stringify(start)} -> ${JSON.stringify(unmoved)}`);
    await pressDragRelease(start.x + zones.bar[0], start.y + zones.bar[1], 90, 50);
    const moved = geometry(win);
    assert.ok(near(moved.x, start.x + 90, 8) && near(moved.y, start.y + 50, 8), `${JSON.stringify(start)} -> ${JSON.stringify(moved)}`);
  });

  await step('a double press on the drag region toggles maximise', async () => {
    const g = geometry(win);
    x('mousemove', String(g.x + zones.bar[0]), String(g.y + zones.bar[1]));
    await sleep(150);
    x('click', '--repeat', '2', '--delay', '60', '1');
    await waitFor('maximised', async () => (await post(session, { kind: 'window', operation: 'is_maximized' })).ok === true);
    await post(session, { kind: 'window', operation: 'toggle_maximize' });
    await waitFor('restored', async () => (await post(session, { kind: 'window', operation: 'is_maximized' })).ok === false);
    await sleep(400);
  });

  await step('a resize drag from the south-east handle grows the window', async () => {
    const start = geometry(win);
    const handle = await session.run('return [innerWidth - 11, innerHeight - 11];');
    await pressDragRelease(start.x + handle[0], start.y + handle[1], 80, 60);
    const grown = geometry(win);
    assert.ok(near(grown.width, start.width + 80, 10) && near(grown.height, start.height + 60, 10), `${JSON.stringify(start)} -> ${JSON.stringify(grown)}`);
  });

  await step('without a compositor the window is opaque (24-bit) and dark, not black', async () => {
    assert.match(execFileSync('xwininfo', ['-id', win], { encoding: 'utf8' }), /Depth: 24/);
    await session.runAsync(`const done = arguments[arguments.length - 1]; (async () => { ${CLEAR_PAGE} })().then(done);`);
    await sleep(300);
    const g = geometry(win);
    const pixel = pixelAt(g.x + 5, g.y + 5);
    assert.ok(Math.max(...pixel) <= 40 && Math.max(...pixel) > 0, `pixel ${pixel}`);
  });

  await step('closing the window during a scan ends the process', async () => {
    assert.ok(appPid && isAlive(appPid), 'the program runs');
    // A large folder, so the scan is still under way when the window goes.
    await post(session, { kind: 'invoke', command: 'start_scan', args: { path: '/usr' } });
    await session.runAsync(`const done = arguments[arguments.length - 1];
      window.__quillmoorHost.post({ kind: 'window', operation: 'close' }).then(() => done(true), () => done(false));
      setTimeout(() => done('timeout'), 1000);`).catch(() => null);
    await waitFor('the process to end', () => !isAlive(appPid), 5000);
  });

  await step('a crashed page is loaded again; a second crash at once closes the window', async () => {
    await session.end();
    session = null;
    const crashing = await openSession(driver, binary, []);
    try {
      await waitFor('the page to load', () => crashing.run('return document.readyState === "complete";'));
      const app = childPids(driver.proc.pid)[0];
      const webProcess = () =>
        childPids(app).find((pid) => {
          try {
            return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProc') && isAlive(pid);
          } catch {
            return false;
          }
        });
      const first = await waitFor('the web process', webProcess);
      process.kill(first, 'SIGKILL');
      const second = await waitFor('a new web process', () => {
        const pid = webProcess();
        return pid && pid !== first ? pid : null;
      });
      assert.ok(isAlive(app), 'the program survives one crash');
      process.kill(second, 'SIGKILL');
      await waitFor('the program to end', () => !isAlive(app), 5000);
    } finally {
      await crashing.end();
    }
  });

  await step('LANGUAGE=ru gives the Russian page without a Russian locale', async () => {
    if (session) await session.end();
    session = null;
    // LANG=C: no Russian locale at all; GLib still puts LANGUAGE first.
    const ruDriver = await startDriver({ LANGUAGE: 'ru:en', LANG: 'C', LC_ALL: '', LC_MESSAGES: '' });
    let ru;
    try {
      ru = await openSession(ruDriver, binary, []);
      await waitFor('the page to load', () => ru.run('return document.readyState === "complete";'));
      await waitFor('the texts', async () => (await ru.run('return document.documentElement.lang;')) === 'ru');
      // WebKit reports the first preferred language only.
      const seen = await ru.run('return [navigator.language, document.querySelector("#view-drives h1").textContent];');
      assert.deepEqual(seen, ['ru', 'Диски']);
    } finally {
      await endRun(ruDriver, ru, childPids(ruDriver.proc.pid)[0]);
    }
  });

  if (hasProgram('xcompmgr')) {
    await step('with a compositor the window gets an alpha channel (32-bit visual)', async () => {
      // One session at a time: the earlier programs have ended above.
      if (session) await session.end();
      session = null;
      const compositor = spawn('xcompmgr', ['-n'], { stdio: 'ignore' });
      let second;
      try {
        await waitFor('the compositor', () => /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' })));
        await sleep(500);
        second = await openSession(driver, binary, []);
        await waitFor('the page to load', () => second.run('return document.readyState === "complete";'));
        const id = await waitFor('the window', () => {
          try {
            return x('search', '--onlyvisible', '--name', '^Quillmoor$').split('\n')[0];
          } catch {
            return null;
          }
        });
        assert.match(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }), /Depth: 32/);
      } finally {
        if (second) {
          const pid = childPids(driver.proc.pid)[0];
          await second.end();
          if (pid && isAlive(pid)) process.kill(pid, 'SIGKILL');
        }
        compositor.kill();
      }
    });
  }
} catch (error) {
  fail('set-up', error);
} finally {
  await endRun(driver, session, appPid);
}

process.exit(exitCode());
