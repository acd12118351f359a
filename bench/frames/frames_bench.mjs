// Frame-rate benchmark of the real window: frames the page delivers per
// second, counted from its own requestAnimationFrame timestamps, while
//   - idle: nothing moves but the counter itself (the display's own rate);
//   - transition: a drill-down into a top-ring folder and back up, through
//     real pointer clicks (only the span while the chart animates counts);
//   - hover: the real pointer sweeping round the rings at display rate,
//     so the emphasis, the tooltip and the centre label change all along;
// on the heaviest view the layout meets (six full rings, 1,840 drawn
// sectors) and on a light one (80 sectors), at the default window size and
// maximised. Each figure is printed beside its ratio to the idle page of the
// same window, measured in the same run. Beside each, the processor time
// spent per delivered frame by the web process (page: style, layout, paint,
// script) and by the display side (the program's own process, the X server
// and the compositor): on a loaded machine frame rates fall with the share
// of processor the bench gets, while the time per frame still shows what
// an effect costs. Not a test: it prints figures.
//
// Run through run.sh, which provides a virtual display with a window
// manager and a scratch HOME; a compositor is started here when one is
// installed, so that the window is see-through as on a desktop.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startDriver, stopDriver, openSession, childPids, isAlive, sleep, waitFor } from '../../app/program/tests/gui/webdriver.mjs';

const binary = process.env.QUILLMOOR_BINARY;
const work = process.env.QUILLMOOR_GUI_WORK;
const ROUNDS = Number(process.env.QUILLMOOR_BENCH_ROUNDS || 3);
const IDLE_MS = 2000;
const SWEEP_MS = 2500;
// Extra style rules put into the page before measuring, to find what an
// effect costs by switching it off: QUILLMOOR_BENCH_STYLE='.panel { backdrop-filter: none }'
const EXTRA_STYLE = process.env.QUILLMOOR_BENCH_STYLE || '';
// Only the views named here (heaviest, light), to look at one at a time.
const VIEWS = (process.env.QUILLMOOR_BENCH_VIEWS || 'heaviest,light').split(',');
// Screenshots of the whole screen into this folder (toast, then tooltip
// over the chart), to compare the look before and after a change of style.
const SHOTS = process.env.QUILLMOOR_BENCH_SHOTS || '';
// And only the window sizes named here (default, maximised).
const SIZES = (process.env.QUILLMOOR_BENCH_SIZES || 'default,maximised').split(',');

// --- Fixture trees (sparse files: the scan counts apparent sizes) ----------------

function file(p, size) {
  writeFileSync(p, '');
  truncateSync(p, size);
}

// Like the chart benchmark's heaviest view: 40 top folders, each with 9
// chains five folders deep whose sizes stay just above the core's listing
// threshold, and small files the core merges into one entry per folder.
function heavyTree(root) {
  const total = 1_000_000_000;
  for (let i = 0; i < 40; i++) {
    const top = path.join(root, `t${i}`);
    let listed = 0;
    for (let j = 0; j < 9; j++) {
      const sizeAt = (level) => Math.round(total * (0.0026 - (level - 2) * 0.000005));
      let dir = path.join(top, `f${j}`);
      for (let level = 2; level <= 6; level++) {
        mkdirSync(dir, { recursive: true });
        const rest = level < 6 ? sizeAt(level) - sizeAt(level + 1) : sizeAt(level);
        if (level < 6) for (let k = 0; k < 3; k++) file(path.join(dir, `s${k}`), Math.floor(rest / 3) + (k === 0 ? rest % 3 : 0));
        else file(path.join(dir, 'leaf'), rest);
        dir = path.join(dir, `d${level + 1}`);
      }
      listed += sizeAt(2);
    }
    const rest = total / 40 - listed;
    for (let k = 0; k < 12; k++) file(path.join(top, `s${k}`), Math.floor(rest / 12));
  }
}

// 10 folders of 7 files: 80 sectors on two rings.
function lightTree(root) {
  for (let i = 0; i < 10; i++) {
    const dir = path.join(root, `folder${i}`);
    mkdirSync(dir, { recursive: true });
    for (let k = 0; k < 7; k++) file(path.join(dir, `file${k}.bin`), (20 - i) * (10 - k) * 100_000);
  }
}

// --- Window helpers ------------------------------------------------------------

const x = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const hasProgram = (name) => {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

// --- Processor time -------------------------------------------------------------

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * TICK_MS;  // utime + stime
  } catch {
    return 0;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childPids(all[i]));
  return all;
}

// The processes whose time is counted: the web process (the page) apart
// from the rest (the program, its network process, the X server started
// by run_gui_test.sh and the compositor).
let displayPids = [];
function cpuNow(app) {
  const own = descendants(app);
  const page = own.filter((p) => comm(p).startsWith('WebKitWebProces'));
  const rest = [...own.filter((p) => !page.includes(p)), ...displayPids];
  const sum = (ps) => ps.reduce((t, p) => t + cpuMs(p), 0);
  return { page: sum(page), rest: sum(rest) };
}

// Page side: a frame counter on the page's own clock. Every frame is
// stamped; a frame counts as the chart's when the chart asked for it, so a
// transition's span is exactly the frames it drew.
const INSTALL = `
  if (!window.__frames) {
    const raf = window.requestAnimationFrame.bind(window);
    const f = { run: 0, stamps: [], busy: [], asked: false };
    window.requestAnimationFrame = (cb) => { f.asked = true; return raf(cb); };
    // One loop per start; a loop left from an earlier start ends on its next frame.
    const loop = (run) => raf(function tick(t) {
      if (run !== f.run) return;
      f.stamps.push(t);
      f.busy.push(f.asked);
      f.asked = false;
      raf(tick);
    });
    f.start = () => { f.stamps = []; f.busy = []; f.asked = false; f.run += 1; loop(f.run); };
    f.stop = () => { f.run += 1; return { stamps: f.stamps, busy: f.busy }; };
    window.__frames = f;
  }`;

let appPid = 0;
let cpuAtStart = null;
const startFrames = (s) => {
  cpuAtStart = cpuNow(appPid);
  return s.run('window.__frames.start();');
};
const stopFrames = async (s) => {
  const r = await s.run('return window.__frames.stop();');
  const end = cpuNow(appPid);
  return { ...r, cpu: { page: end.page - cpuAtStart.page, rest: end.rest - cpuAtStart.rest } };
};

// Frames per second over the stamps from..to (indices, inclusive).
function fps(stamps, from = 0, to = stamps.length - 1) {
  if (to - from < 2) return NaN;
  return ((to - from) * 1000) / (stamps[to] - stamps[from]);
}

// The span the chart animated: from the first frame it asked for to the
// last; frames the page delivered in between, per second.
function busyFps({ stamps, busy, cpu }) {
  const first = busy.indexOf(true);
  const last = busy.lastIndexOf(true);
  return first < 0 ? { fps: NaN, frames: 0, cpu } : { fps: fps(stamps, first, last), frames: last - first, cpu, all: last - first + 1 };
}

// A point (page coordinates) on a top-ring folder sector: found by moving a
// synthetic pointer out along a ray until the centre label names a sector.
async function topRingPoint(session) {
  return session.run(`
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
    const label = () => document.getElementById('c-name').textContent;
    const move = (px, py) => canvas.dispatchEvent(new MouseEvent('mousemove', { clientX: px, clientY: py, bubbles: true }));
    move(cx, cy);
    const root = label();
    const angle = -Math.PI / 2 + 0.08;
    let hit = null;
    for (let r = 10; r < Math.min(box.width, box.height) / 2; r += 2) {
      const px = cx + r * Math.cos(angle), py = cy + r * Math.sin(angle);
      move(px, py);
      if (label() !== root) { hit = r; break; }
    }
    canvas.dispatchEvent(new MouseEvent('mouseleave'));
    if (hit === null) return null;
    const r = hit + 12;
    return { x: Math.round(cx + r * Math.cos(angle)), y: Math.round(cy + r * Math.sin(angle)),
             cx: Math.round(cx), cy: Math.round(cy), inner: hit, outer: Math.min(box.width, box.height) / 2 };`);
}

// Waits until the chart has drawn its last frame (nothing asked for one for a while).
async function settle(session) {
  await sleep(300);
  for (let i = 0; i < 50; i++) {
    await startFrames(session);
    await sleep(250);
    const r = await stopFrames(session);
    if (!r.busy.some(Boolean)) return;
  }
}

async function idle(session) {
  await settle(session);
  await startFrames(session);
  await sleep(IDLE_MS);
  const r = await stopFrames(session);
  return { fps: fps(r.stamps, 1), cpu: r.cpu, all: r.stamps.length };
}

async function transitions(session, win) {
  const out = [];
  for (let round = 0; round < ROUNDS; round++) {
    await settle(session);
    const p = await topRingPoint(session);
    if (!p) throw new Error('no top-ring sector found');
    for (const [px, py] of [[p.x, p.y], [p.cx, p.cy]]) {  // down into the folder, then up from the centre
      x('mousemove', '--window', win, String(px), String(py));
      await sleep(150);
      await startFrames(session);
      x('click', '1');
      await sleep(1400);
      out.push(busyFps(await stopFrames(session)));
      x('mousemove', '--window', win, '2', '200');  // off the chart, so no hover follows
      await settle(session);
    }
  }
  return out;
}

async function sweep(session, win) {
  await settle(session);
  const p = await topRingPoint(session);
  if (!p) throw new Error('no top-ring sector found');
  const out = [];
  for (let round = 0; round < ROUNDS; round++) {
    // One pointer step per display frame, round the rings at two radii.
    const steps = Math.round(SWEEP_MS / 16);
    const args = [];
    for (let i = 0; i < steps; i++) {
      const a = -Math.PI / 2 + (i / steps) * 2 * Math.PI * 1.5;
      const r = p.inner + ((i % 40) < 20 ? 0.25 : 0.6) * (p.outer - p.inner);
      args.push('mousemove', '--window', win, String(Math.round(p.cx + r * Math.cos(a))), String(Math.round(p.cy + r * Math.sin(a))), 'sleep', '0.016');
    }
    await startFrames(session);
    execFileSync('xdotool', args);
    const r = await stopFrames(session);
    out.push({ fps: fps(r.stamps, 1), frames: r.stamps.length, cpu: r.cpu, all: r.stamps.length });
    x('mousemove', '--window', win, '2', '200');
    await settle(session);
  }
  return out;
}

async function setMaximized(session, want) {
  const now = await session.run('return document.body.classList.contains("is-max");');
  if (now === want) return;
  await session.run('document.getElementById("win-max").click();');
  await waitFor('the window to change size', () => session.run('return document.body.classList.contains("is-max") === arguments[0];', [want]));
  await sleep(500);
}

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const f1 = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(5);
// Processor milliseconds per delivered frame, page / display side.
const perFrame = (rs) => {
  const frames = rs.reduce((n, r) => n + (r.all || 0), 0);
  const page = rs.reduce((n, r) => n + r.cpu.page, 0);
  const rest = rs.reduce((n, r) => n + r.cpu.rest, 0);
  return frames ? `${(page / frames).toFixed(1)}+${(rest / frames).toFixed(1)} ms` : '-';
};
const pct = (v, base) => (Number.isFinite(v) ? `${((100 * v) / base).toFixed(0)} %` : '-').padStart(5);

async function measureView(driver, name, root, sectorsNote) {
  const session = await openSession(driver, binary, [root]);
  const app = childPids(driver.proc.pid)[0];
  appPid = app;
  const rows = [];
  try {
    await waitFor('the chart', () => session.run('return !document.getElementById("view-chart").hidden && document.getElementById("c-size").textContent !== "";'), 60000);
    await session.run(INSTALL);
    if (EXTRA_STYLE) {
      await session.run('const s = document.createElement("style"); s.textContent = arguments[0]; document.head.append(s);', [EXTRA_STYLE]);
    }
    const win = await waitFor('the window', () => {
      try {
        return x('search', '--onlyvisible', '--name', '^Quillmoor$').split('\n')[0];
      } catch {
        return null;
      }
    });
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await sleep(900);
      execFileSync('import', ['-window', 'root', path.join(SHOTS, `${name}-toast.png`)]);
    }
    await sleep(3000);  // the scan's toast goes
    if (SHOTS) {
      await settle(session);
      const p = await topRingPoint(session);
      if (p) {
        x('mousemove', '--window', win, String(p.x), String(p.y - 20));
        x('mousemove', '--window', win, String(p.x), String(p.y - 24));
        await sleep(800);
        execFileSync('import', ['-window', 'root', path.join(SHOTS, `${name}-tooltip.png`)]);
        x('mousemove', '--window', win, '2', '200');
      }
    }
    for (const max of [false, true].filter((m) => SIZES.includes(m ? 'maximised' : 'default'))) {
      await setMaximized(session, max);
      const size = await session.run('return [innerWidth, innerHeight];');
      const idleRun = await idle(session);
      const idleFps = idleRun.fps;
      const tr = await transitions(session, win);
      const hv = await sweep(session, win);
      const row = {
        view: `${name} (${sectorsNote})`,
        size: `${max ? 'maximised' : 'default'} ${size[0]}x${size[1]}`,
        idle: idleFps,
        down: median(tr.filter((_, i) => i % 2 === 0).map((r) => r.fps)),
        up: median(tr.filter((_, i) => i % 2 === 1).map((r) => r.fps)),
        hover: median(hv.map((r) => r.fps)),
        cpu: `idle ${perFrame([idleRun])}, down ${perFrame(tr.filter((_, i) => i % 2 === 0))}, up ${perFrame(tr.filter((_, i) => i % 2 === 1))}, hover ${perFrame(hv)}`,
        rounds: `down ${tr.filter((_, i) => i % 2 === 0).map((r) => f1(r.fps).trim()).join(' ')}; up ${tr.filter((_, i) => i % 2 === 1).map((r) => f1(r.fps).trim()).join(' ')}; hover ${hv.map((r) => f1(r.fps).trim()).join(' ')}`,
      };
      rows.push(row);
      console.log(
        `${row.view.padEnd(22)} ${row.size.padEnd(24)} idle ${f1(row.idle)} fps | ` +
          `drill down ${f1(row.down)} (${pct(row.down, row.idle)}) | up ${f1(row.up)} (${pct(row.up, row.idle)}) | ` +
          `hover ${f1(row.hover)} (${pct(row.hover, row.idle)})   [${row.rounds}]\n` +
          `${''.padEnd(47)} processor per frame, page+display: ${row.cpu}`,
      );
    }
    await setMaximized(session, false);
  } finally {
    await session.end();
    for (let i = 0; i < 50 && app && isAlive(app); i++) await sleep(100);
    if (app && isAlive(app)) process.kill(app, 'SIGKILL');
  }
  return rows;
}

const heavy = path.join(work, 'heavy');
const light = path.join(work, 'light');
heavyTree(heavy);
lightTree(light);

// The X server: a child of run_gui_test.sh, this script's parent.
displayPids = childPids(process.ppid).filter((p) => comm(p) === 'Xvfb');
let compositor = null;
if (hasProgram('xcompmgr') && !process.env.QUILLMOOR_BENCH_NO_COMPOSITOR) {
  compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
  displayPids.push(compositor.pid);
  await sleep(500);
}
const [load1] = execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ');
if (EXTRA_STYLE) console.log(`extra style: ${EXTRA_STYLE}`);
console.log(`load average at start: ${load1}; ${compositor ? 'compositor on (see-through window)' : 'no compositor (opaque window)'}; ${ROUNDS} rounds, medians shown`);
const driver = await startDriver();
try {
  if (VIEWS.includes('heaviest')) await measureView(driver, 'heaviest', heavy, '1,840 sectors');
  if (VIEWS.includes('light')) await measureView(driver, 'light', light, '80 sectors');
} finally {
  await stopDriver(driver);
  if (compositor) {
    compositor.kill();
    await new Promise((r) => compositor.once('exit', r));
  }
}
