// A minimal WebDriver client over Node's fetch, and the start-up of
// WebKitWebDriver driving the real program. Shared by the GUI tests and the
// start-up benchmark.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts WebKitWebDriver on a free loopback port and waits until it answers.
// The programs it starts inherit its environment, with `env` added.
export async function startDriver(env = {}) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  let log = '';
  proc.stderr.on('data', (d) => {
    log += d;
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return { proc, base, log: () => log };
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  proc.kill();
  throw new Error(`WebKitWebDriver did not start: ${log}`);
}

export async function stopDriver(driver) {
  if (driver.proc.exitCode !== null) return;
  driver.proc.kill('SIGTERM');
  await new Promise((resolve) => {
    const timer = setTimeout(() => {
      driver.proc.kill('SIGKILL');
      resolve();
    }, 3000);
    driver.proc.on('exit', () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path}: ${response.status} ${text}`);
  }
  if (!response.ok) {
    const v = json.value || {};
    throw new Error(`${method} ${path}: ${v.error || response.status}: ${v.message || text}`);
  }
  return json.value;
}

// Opens a session: WebKitWebDriver starts the program with `args`.
export async function openSession(driver, binary, args) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        timeouts: { script: 30000 },
      },
    },
  });
  const id = value.sessionId;
  const path = `/session/${id}`;
  return {
    id,
    run: (script, args = []) => call(driver.base, 'POST', `${path}/execute/sync`, { script, args }),
    runAsync: (script, args = []) => call(driver.base, 'POST', `${path}/execute/async`, { script, args }),
    end: () => call(driver.base, 'DELETE', path).catch(() => null),
  };
}

// The program's process: the child of WebKitWebDriver (Linux /proc).
export function childPids(pid) {
  const out = [];
  try {
    for (const task of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(/\s+/)) {
      if (task) out.push(Number(task));
    }
  } catch {
    // gone
  }
  return out;
}

export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

/** Polls `check` every 100 ms until it gives something truthy, which it returns. */
export async function waitFor(what, check, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// Ends what a real-window run started, whatever state it stopped in: the
// session, the program when it outlived the session, and the driver.
export async function endRun(driver, session, appPid) {
  if (session) await session.end();
  if (appPid && isAlive(appPid)) process.kill(appPid, 'SIGKILL');
  await stopDriver(driver);
}

// Named steps that each report one TAP-like line (with its time when `timed`)
// and never stop the flow; `exitCode` is 0 only when at least one step ran
// and none failed.
export function stepReporter({ timed = false } = {}) {
  const results = [];
  const fail = (name, error) => {
    results.push(false);
    console.log(`not ok - ${name}\n  ${String(error && error.stack ? error.stack : error).split('\n').join('\n  ')}`);
  };
  const step = async (name, body) => {
    const started = Date.now();
    try {
      await body();
      results.push(true);
      console.log(timed ? `ok - ${name} (${Date.now() - started} ms)` : `ok - ${name}`);
    } catch (error) {
      fail(name, error);
    }
  };
  const exitCode = () => {
    const failed = results.filter((ok) => !ok).length;
    console.log(`${results.length - failed} passed, ${failed} failed`);
    return failed === 0 && results.length > 0 ? 0 : 1;
  };
  return { step, fail, failed: () => results.includes(false), exitCode };
}

export { sleep };
