// Start-up benchmark of the desktop program: time from exec to the page's
// load event, and the memory (PSS) of all the program's processes (the UI
// process and WebKit's web and network processes) once it has settled.
// Cold: a fresh profile with the page cache dropped (when the kernel lets
// us); warm: the runs after it. Beside it, in the same run and taken in
// turns with it, the floor: a minimal GTK window with one WebKit view
// loading a one-line page from a custom scheme (floor.c, built by run.sh),
// timed the same way. The goal is the program warm within 1.15 times the
// floor. Not a test: it prints figures.
//
// Run through run.sh, which provides a virtual display and a scratch HOME.
// The program is started by WebKitWebDriver (with --automation) so that the
// page's own clock can say when it finished loading.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { startDriver, stopDriver, openSession, childPids, isAlive, sleep } from '../../app/program/tests/gui/webdriver.mjs';

const binary = process.env.QUILLMOOR_BINARY;
const floorBinary = process.env.QUILLMOOR_FLOOR_BINARY || '';
const warmRuns = Number(process.env.QUILLMOOR_BENCH_RUNS || 5);

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childPids(all[i]));
  return all;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function dropCaches() {
  try {
    execFileSync('sync');
    writeFileSync('/proc/sys/vm/drop_caches', '3\n');
    return true;
  } catch {
    return false;
  }
}

async function once(driver, program = binary) {
  const start = Date.now();
  const session = await openSession(driver, program, []);
  let loadedAt = 0;
  let navigationAt = 0;
  for (let i = 0; i < 600 && !loadedAt; i++) {
    [navigationAt, loadedAt] = await session.run(`
      const nav = performance.getEntriesByType('navigation')[0];
      return [performance.timeOrigin, nav && nav.loadEventEnd > 0 ? performance.timeOrigin + nav.loadEventEnd : 0];`);
    if (!loadedAt) await sleep(10);
  }
  const app = childPids(driver.proc.pid)[0];
  await sleep(2000);  // let the processes settle before measuring memory
  const procs = descendants(app).map((pid) => ({ pid, name: processName(pid), pss: pssKiB(pid) }));
  await session.end();
  for (let i = 0; i < 50 && isAlive(app); i++) await sleep(100);
  if (isAlive(app)) process.kill(app, 'SIGKILL');
  return { ms: Math.round(loadedAt - start), toNavigation: Math.round(navigationAt - start), procs };
}

const fmt = (r) =>
  `${String(r.ms).padStart(5)} ms to page loaded (navigation began at ${r.toNavigation} ms), ` +
  `${(r.procs.reduce((s, p) => s + p.pss, 0) / 1024).toFixed(0)} MiB PSS ` +
  `(${r.procs.map((p) => `${p.name} ${(p.pss / 1024).toFixed(0)}`).join(', ')})`;

const [load1] = readFileSync('/proc/loadavg', 'utf8').split(' ');
console.log(`load average at start: ${load1} on ${execFileSync('nproc', { encoding: 'utf8' }).trim()} cores`);
const driver = await startDriver();
try {
  rmSync(process.env.XDG_DATA_HOME, { recursive: true, force: true });
  rmSync(process.env.XDG_CACHE_HOME, { recursive: true, force: true });
  const dropped = dropCaches();
  const cold = await once(driver);
  console.log(`cold${dropped ? '' : ' (page cache not dropped: no permission)'}: ${fmt(cold)}`);
  const warm = [];
  const floor = [];
  for (let i = 0; i < warmRuns; i++) {
    const r = await once(driver);
    warm.push(r);
    console.log(`warm ${i + 1}: ${fmt(r)}`);
    if (floorBinary) {
      const f = await once(driver, floorBinary);
      floor.push(f);
      console.log(`floor ${i + 1}: ${fmt(f)}`);
    }
  }
  const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const median = mid(warm.map((r) => r.ms));
  const pss = mid(warm.map((r) => r.procs.reduce((s, p) => s + p.pss, 0) / 1024));
  console.log(`warm median: ${median} ms to page loaded (navigation began at ${mid(warm.map((r) => r.toNavigation))} ms), ${pss.toFixed(0)} MiB PSS`);
  if (floor.length > 0) {
    const floorMedian = mid(floor.map((r) => r.ms));
    const floorPss = mid(floor.map((r) => r.procs.reduce((s, p) => s + p.pss, 0) / 1024));
    console.log(`floor median: ${floorMedian} ms to page loaded (navigation began at ${mid(floor.map((r) => r.toNavigation))} ms), ${floorPss.toFixed(0)} MiB PSS`);
    // Each warm run against the floor run right after it, so that load from
    // other processes weighs on both alike.
    const ratios = warm.map((r, i) => r.ms / floor[i].ms);
    console.log(`warm / floor: ${mid(ratios).toFixed(2)}x median (runs: ${ratios.map((q) => q.toFixed(2)).join(' ')})   goal <= 1.15`);
  }
} finally {
  await stopDriver(driver);
}
