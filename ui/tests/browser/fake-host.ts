// A stand-in for the window host, installed before the page's script runs,
// so the real page and its real bridge module run against commands that
// behave like the core's: a drive list, scans that send progress and one
// done event, views cut from an in-memory tree (small items merged), moves
// to the Trash that repair the tree, and native dialogs answered from a
// queue. Tests steer it and read what it saw through `window.__fake`.

import { cutView, foldedChildren, merged, onDisk, shown, wire, type TreeNode } from '../fixtures/views';
import { decodedText } from '../../src/model/display';
import type { ViewNode } from '../../src/contract/protocol';

/**
 * Names in the trees are file-system names in wire form (invalid bytes
 * escaped); a view, like the core's, names its entries as text (invalid
 * bytes as U+FFFD), every other character as the file system has it.
 */
function forDisplay(view: ViewNode): ViewNode {
  return { ...view, name: shown(decodedText(view.name)), children: view.children.map(forDisplay) };
}

export interface FakeDrive {
  path: string;
  label: string;
  total: number;
  free: number;
  /** Sent only when the system counts used bytes apart from `total - free`. */
  used?: number;
  removable: boolean;
}

export interface FakeConfig {
  drives: FakeDrive[];
  /** Scannable folders by root path. */
  trees: Record<string, TreeNode>;
  initialPath: string | null;
  /** Progress events sent before the done event, 40 ms apart. */
  progressSteps: number;
  /** The separator of the paths: "/" unless Windows paths are played. */
  sep?: string;
  /** Folders a scan reports as unreadable in its done event. */
  unreadable?: number;
  /** Folders a scan reports with their disk space estimated, in its done event. */
  disk_estimated?: number;
  /** Online-only files a scan reports in its done event. */
  placeholders?: number;
  /** How a scan says it read its tree, in its done event; left out when not set, as an older core does. */
  method?: 'walk' | 'ntfs';
  /**
   * "http" plays quillmoor-serve instead of the window: the page finds no
   * injected host, only the key in its address fragment, and reaches the same
   * commands through its real HTTP channel (`fetch` and `WebSocket` stood in
   * for), which accept only SERVED_KEY.
   */
  road?: 'window' | 'http';
  /**
   * On the http road, the key the address fragment carries: SERVED_KEY unless
   * a stale one is played; null for a plain address and nothing stored.
   */
  servedKey?: string | null;
  /**
   * Scan files by path: the folder scanned on the other computer with its
   * tree, or the failure text reading it ends with.
   */
  scanFiles?: Record<string, { root: string; tree: TreeNode } | string>;
  /** What `initial_scan_file` answers; null when absent. */
  initialScanFile?: string | null;
}

export interface DialogRequest {
  type: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: { name: string; extensions: string[] }[];
  message?: string;
  title: string;
  level?: string;
  buttons?: string[];
}

type Handler = (payload: unknown) => void;

function install(config: FakeConfig): void {
  const SEP = config.sep ?? '/';
  const listeners = new Map<string, Set<Handler>>();
  /** The page's open event sockets, on the http road. */
  const streams = new Set<EventTarget>();
  /** Every event sent to the page, in order. */
  const emitted: { event: string; payload: unknown }[] = [];
  const emit = (event: string, payload: unknown) => {
    emitted.push({ event, payload });
    for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    for (const s of streams) s.dispatchEvent(new MessageEvent('message', { data: JSON.stringify({ event, payload }) }));
  };
  let scanned: { root: string; tree: TreeNode; imported?: boolean } | null = null;
  let scanTimer: ReturnType<typeof setTimeout> | null = null;
  const clone = <T>(x: T): T => JSON.parse(JSON.stringify(x)) as T;

  const fake = {
    config,
    calls: [] as { command: string; args: Record<string, unknown> }[],
    dialogs: [] as DialogRequest[],
    /** Labels the next message dialogs answer with, in order; empty: the cancelling one. */
    answers: [] as string[],
    /** Folder the next folder picker returns; null: dismissed. */
    picked: null as string | null,
    /** One-shot failures by command: the text the next call rejects with. */
    failNext: {} as Record<string, string>,
    /** When set, a scan's done event (or a scan file's answer) waits for `finishScan`. */
    holdScans: false,
    /** How long `recycle` takes, in ms. */
    recycleMs: 80,
    maximized: false,
    windowOps: [] as string[],
    emit,
    emitted,
    finishScan: () => {
      if (held) {
        const end = held;
        held = null;
        end();
      } else {
        released = true;
      }
    },
    commands(name: string) {
      return fake.calls.filter((c) => c.command === name);
    },
  };

  const find = (path: string): TreeNode | null => {
    if (!scanned) return null;
    const { root, tree } = scanned;
    if (path === root) return tree;
    const prefix = root.endsWith(SEP) ? root : root + SEP;
    if (!path.startsWith(prefix)) return null;
    let node: TreeNode | undefined = tree;
    for (const part of path.slice(prefix.length).split(SEP).filter((p) => p !== '')) {
      node = node?.children.find((c) => c.name === part);
      if (!node) return null;
    }
    return node ?? null;
  };

  // The folder holding a path; nothing above the scanned root is held.
  const parentOf = (path: string): string => {
    const root = scanned ? scanned.root : '';
    const cut = path.lastIndexOf(SEP);
    return cut < root.length ? root : path.slice(0, cut);
  };

  const remove = (path: string): boolean => {
    const parentPath = parentOf(path);
    const parent = find(parentPath);
    const name = path.slice(path.lastIndexOf(SEP) + 1);
    const idx = parent ? parent.children.findIndex((c) => c.name === name) : -1;
    if (!parent || idx < 0) return false;
    const [gone] = parent.children.splice(idx, 1);
    // The folders above lose the item's bytes, as the core repairs its tree.
    for (let p = parentPath; ; p = parentOf(p)) {
      const n = find(p);
      if (n) n.size -= gone!.size;
      if (!scanned || p === scanned.root) break;
    }
    const drive = [...config.drives].sort((a, b) => b.path.length - a.path.length).find((d) => path.startsWith(d.path));
    if (drive) drive.free += gone!.size;
    return true;
  };

  // A held scan ends when the test says so, whether it says so before or
  // after the scan has sent all its progress.
  let held: (() => void) | null = null;
  let released = false;
  // The scan under way, by the number the page gave it (0 when it gave none).
  let running: { path: string; scan: number } | null = null;
  const startScan = (path: string, scan: number) => {
    if (scanTimer !== null) clearTimeout(scanTimer);
    // A scan replaced by a new one still ends, cancelled, a moment later.
    const replaced = running;
    if (replaced) {
      setTimeout(
        () => emit('scan:done', { path: replaced.path, size: 0, files: 0, dirs: 0, ms: 1, cancelled: true, unreadable: 0, scan: replaced.scan }),
        20,
      );
    }
    running = { path, scan };
    held = null;
    released = false;
    const source = config.trees[path];
    const total = source ? source.size : 0;
    let step = 0;
    const steps = config.progressSteps;
    const tick = () => {
      if (step < steps) {
        step += 1;
        const f = step / (steps + 1);
        emit('scan:progress', { files: Math.round(1234 * f), dirs: Math.round(56 * f), bytes: Math.round(total * f), scan });
        scanTimer = setTimeout(tick, 40);
        return;
      }
      const done = () => {
        scanTimer = null;
        running = null;
        if (source) scanned = { root: path, tree: clone(source) };
        const disk_size = source ? onDisk(source).size : 0;
        emit('scan:done', { path, size: total, disk_size, files: 1234, dirs: 56, ms: 2345, cancelled: false, unreadable: config.unreadable ?? 0, disk_estimated: config.disk_estimated ?? 0, placeholders: config.placeholders ?? 0, scan, ...(config.method ? { method: config.method } : {}) });
      };
      if (fake.holdScans && !released) held = done;
      else done();
    };
    scanTimer = setTimeout(tick, 40);
  };

  const invoke = (command: string, args: Record<string, unknown>): unknown => {
    const failure = fake.failNext[command];
    if (failure !== undefined) {
      delete fake.failNext[command];
      throw failure;
    }
    switch (command) {
      case 'list_drives':
        return clone(config.drives);
      case 'initial_path':
        return config.initialPath;
      case 'initial_scan_file':
        return config.initialScanFile ?? null;
      case 'start_scan':
        startScan(String(args.path), Number(args.scan ?? 0));
        return null;
      case 'cancel_scan':
        if (scanTimer !== null) {
          clearTimeout(scanTimer);
          scanTimer = null;
        }
        running = null;
        return null;
      case 'get_view': {
        if (!scanned) throw 'NOT_SCANNED';
        const path = String(args.path);
        const found = find(path);
        if (!found) throw 'NO_NODE';
        const node = args.measure === 'disk' ? onDisk(found) : found;
        const threshold = Math.trunc((node.size || 1) * 0.0025);
        if (args.limit === undefined) return forDisplay(cutView(node, path, Number(args.depth), threshold, SEP));
        // A page of the items the ordinary view folds into its merged entry,
        // then one merged entry for those after the page.
        const offset = Number(args.offset ?? 0);
        const limit = Math.min(Number(args.limit), 1000);
        const folded = foldedChildren(node, threshold);
        const page = folded.slice(offset, offset + limit);
        const rest = folded.slice(offset + limit);
        const base = path.endsWith(SEP) ? path : path + SEP;
        const children: ViewNode[] = page.map((c) => ({
          name: shown(c.name), path: wire(base + c.name), size: c.size, dir: c.dir, merged: 0, children: [],
        }));
        if (rest.length > 0) children.push(merged(rest.reduce((s, c) => s + c.size, 0), rest.length));
        return forDisplay({ name: shown(node.name), path: wire(path), size: node.size, dir: node.dir, merged: 0, children });
      }
      case 'recycle': {
        if (scanned?.imported) throw 'IMPORTED_SCAN';
        // As the core: the item's bytes in both measures read before the
        // move, then the drives and the view asked for, read after it.
        const item = find(String(args.path));
        const freed = item ? { size: item.size, disk: onDisk(item).size } : {};
        if (!remove(String(args.path))) throw 'NOT_FOUND';
        let view: unknown = null;
        if (args.view !== undefined) {
          try {
            view = invoke('get_view', args.view as Record<string, unknown>);
          } catch {
            view = null;
          }
        }
        return { freed, drives: clone(config.drives), ...(args.view !== undefined ? { view } : {}) };
      }
      case 'reveal':
        if (scanned?.imported) throw 'IMPORTED_SCAN';
        return null;
      case 'relaunch_as_admin':
        return null;
      default:
        throw `command ${command} not found`;
    }
  };

  // Reading a scan file: progress while it reads, then the answer (no done
  // event); the result replaces what was scanned, marked as imported.
  const openScanFile = (args: Record<string, unknown>): Promise<unknown> => {
    const entry = config.scanFiles?.[String(args.path)];
    const scan = Number(args.scan ?? 0);
    held = null;
    released = false;
    return new Promise((resolve, reject) => {
      let step = 0;
      const tick = () => {
        if (step < config.progressSteps) {
          step += 1;
          emit('scan:progress', { files: 100 * step, dirs: 10 * step, bytes: 1000 * step, scan });
          setTimeout(tick, 40);
          return;
        }
        const end = () => {
          if (entry === undefined) return reject('NOT_FOUND');
          if (typeof entry === 'string') return reject(entry);
          scanned = { root: entry.root, tree: clone(entry.tree), imported: true };
          resolve({
            path: entry.root, size: entry.tree.size, disk_size: onDisk(entry.tree).size, files: 1234, dirs: 56, ms: 12,
            cancelled: false, unreadable: 0, scan, imported: true,
          });
        };
        // Held like a scan, when the test wants to look at the reading screen.
        if (fake.holdScans && !released) held = end;
        else end();
      };
      setTimeout(tick, 40);
    });
  };

  const post = (message: Record<string, unknown>): Promise<unknown> => {
    if (message.kind === 'invoke') {
      const command = String(message.command);
      const args = (message.args ?? {}) as Record<string, unknown>;
      fake.calls.push({ command, args });
      if (command === 'open_scan_file') return openScanFile(args);
      const wait = command === 'recycle' ? fake.recycleMs : 5;
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          try {
            resolve(invoke(command, args));
          } catch (e) {
            reject(e);
          }
        }, wait),
      );
    }
    if (message.kind === 'window') {
      const op = String(message.operation);
      fake.windowOps.push(op === 'start_resize_drag' ? `${op}:${String(message.direction)}` : op);
      if (op === 'is_maximized') return Promise.resolve(fake.maximized);
      if (op === 'toggle_maximize') {
        fake.maximized = !fake.maximized;
        setTimeout(() => emit('window:resized', { width: innerWidth, height: innerHeight }), 5);
      }
      return Promise.resolve(null);
    }
    if (message.kind === 'dialog') {
      const request = message as unknown as DialogRequest;
      fake.dialogs.push(request);
      if (request.type === 'open') return Promise.resolve(fake.picked);
      const buttons = request.buttons ?? ['OK'];
      const answer = fake.answers.shift();
      return Promise.resolve(answer ?? buttons[buttons.length - 1]);
    }
    return Promise.reject('not allowed');
  };

  const listen = (event: string, handler: Handler) => {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    set.add(handler);
    return () => set.delete(handler);
  };

  if (config.road === 'http') installHttpRoad(post, streams, fake.calls, config.servedKey === undefined ? SERVED_KEY : config.servedKey, SEP === '\\' ? 'windows' : 'posix');
  else Object.defineProperty(window, '__quillmoorHost', { value: Object.freeze({ post, listen }) });
  (window as unknown as { __fake: typeof fake }).__fake = fake;
}

/** The key the stand-in server accepts. */
export const SERVED_KEY = '5e'.repeat(32);

/**
 * What quillmoor-serve offers the page: the printed address's fragment with
 * the key and the path form, POST /bridge for commands (answered {"ok": ...}
 * or {"err": ...}, 403 without the key in its header, 404 for a command the
 * server does not serve, such as the elevated restart) and a WebSocket of
 * events that refuses a socket without the key among its subprotocols. Cookies
 * like the old road's are planted too, as another program on another port
 * could: the page must not heed them.
 */
function installHttpRoad(
  post: (message: Record<string, unknown>) => Promise<unknown>,
  streams: Set<EventTarget>,
  calls: { command: string; args: Record<string, unknown> }[],
  key: string | null,
  paths: 'posix' | 'windows',
): void {
  if (key !== null) history.replaceState(null, '', `${location.pathname}${location.search}#token=${key}&paths=${paths}`);
  const planted = paths === 'windows' ? 'posix' : 'windows';
  document.cookie = 'quillmoor-road=http; path=/';
  document.cookie = `quillmoor-paths=${planted}; path=/`;
  document.cookie = `quillmoor-serve=${encodeURIComponent(JSON.stringify({ token: '0'.repeat(64), paths: planted }))}; path=/`;
  const seen = { bridgeHeaders: [] as Record<string, string>[], credentials: [] as string[], sockets: [] as string[][] };
  (window as unknown as { __served: typeof seen }).__served = seen;
  const json = (body: unknown) => new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } });
  const refusal = () => new Response('forbidden: open the address quillmoor-serve printed (it carries the token)\n', { status: 403 });
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (new URL(url, location.href).pathname !== '/bridge') return realFetch(input, init);
    const headers = Object.fromEntries(new Headers(init?.headers).entries());
    seen.bridgeHeaders.push(headers);
    seen.credentials.push(String(init?.credentials));
    if (headers['x-quillmoor-token'] !== SERVED_KEY) return refusal();
    const message = JSON.parse(String(init?.body)) as Record<string, unknown>;
    if (message.kind !== 'invoke') return new Response('not allowed\n', { status: 403 });
    if (message.command === 'relaunch_as_admin') {
      calls.push({ command: String(message.command), args: (message.args ?? {}) as Record<string, unknown> });
      return new Response('unknown command\n', { status: 404 });
    }
    try {
      return json({ ok: await post(message) });
    } catch (err) {
      return json({ err: String(err) });
    }
  };
  class SocketStandIn extends EventTarget {
    readonly protocol: string;
    constructor(url: string, protocols: string[] = []) {
      super();
      seen.sockets.push([url, ...protocols]);
      const admitted = new URL(url).pathname === '/events' && protocols.includes(`quillmoor-token.${SERVED_KEY}`);
      this.protocol = admitted ? 'quillmoor' : '';
      setTimeout(() => {
        if (admitted) {
          streams.add(this);
          this.dispatchEvent(new Event('open'));
        } else {
          this.dispatchEvent(new Event('error'));
          this.dispatchEvent(new Event('close'));
        }
      });
    }
    close(): void {
      streams.delete(this);
    }
  }
  (window as unknown as { WebSocket: unknown }).WebSocket = SocketStandIn;
}

export { install };

/** A scannable tree made from a view (merged entries left out, sizes kept). */
export function treeFromView(view: ViewNode): TreeNode {
  return {
    name: view.name,
    size: view.size,
    dir: view.dir,
    children: view.children.filter((c) => c.path !== '').map(treeFromView),
  };
}

export { realisticView } from '../fixtures/views';
