import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SERVER_REFUSED } from '../../src/dom/served-credential';
import { createHttpChannel } from '../../src/host/http-channel';

const T = 'ab'.repeat(32);

/** A WebSocket that records how it was opened and is opened, fed and closed by the test. */
class FakeSocket extends EventTarget {
  static all: FakeSocket[] = [];
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    super();
    FakeSocket.all.push(this);
  }
  open(): void {
    this.dispatchEvent(new Event('open'));
  }
  receive(data: unknown): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  drop(): void {
    this.dispatchEvent(new Event('error'));
    this.dispatchEvent(new Event('close'));
  }
  send(): void {
    throw new Error('the page sends nothing over the socket');
  }
}

let requests: { url: string; init: RequestInit }[];
let answer: () => Promise<Response>;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  requests = [];
  answer = async () => new Response('{"ok":[1]}');
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.stubGlobal('location', { protocol: 'http:', host: '127.0.0.1:8123' });
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    requests.push({ url, init });
    return answer();
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const message = { kind: 'invoke', command: 'list_drives', args: {} };

describe('the events socket', () => {
  it('is one per channel, at /events of the page origin, offering the key as a subprotocol', () => {
    createHttpChannel(() => T);
    expect(FakeSocket.all.map((s) => [s.url, s.protocols])).toEqual([
      ['ws://127.0.0.1:8123/events', ['quillmoor', `quillmoor-token.${T}`]],
    ]);
  });

  it('is opened again a second after it closes, with the key read afresh', async () => {
    let key = T;
    createHttpChannel(() => key);
    FakeSocket.all[0]!.open();
    key = 'cd'.repeat(32);
    FakeSocket.all[0]!.drop();
    await vi.advanceTimersByTimeAsync(999);
    expect(FakeSocket.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all.map((s) => s.protocols[1])).toEqual([`quillmoor-token.${T}`, `quillmoor-token.${key}`]);
    // A socket refused at once (a stale key) keeps being retried, once a second.
    FakeSocket.all[1]!.drop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSocket.all).toHaveLength(3);
  });

  it('hands each event to the listeners of its name only, and skips what is not an event', () => {
    const channel = createHttpChannel(() => T);
    const socket = FakeSocket.all[0]!;
    const seen: unknown[] = [];
    const stop = channel.listen('scan:progress', (p) => seen.push(['progress', p]));
    channel.listen('scan:progress', () => {
      throw new Error('a broken listener');
    });
    channel.listen('scan:progress', (p) => seen.push(['second', p]));
    channel.listen('scan:done', (p) => seen.push(['done', p]));
    for (const data of [
      '{"event":"scan:progress","payload":{"scan":1,"files":3}}',
      'not json',
      '{"event":7,"payload":1}',
      'null',
      '"scan:done"',
      '{"payload":1}',
      new ArrayBuffer(4),
      '{"event":"scan:done","payload":null}',
      '{"event":"window:resized","payload":{}}',
    ]) {
      socket.receive(data);
    }
    stop();
    socket.receive('{"event":"scan:progress","payload":2}');
    expect(seen).toEqual([
      ['progress', { scan: 1, files: 3 }],
      ['second', { scan: 1, files: 3 }],
      ['done', null],
      ['second', 2],
    ]);
    // The broken listener's error is reported on its own, not swallowed.
    expect(() => vi.runOnlyPendingTimers()).toThrow('a broken listener');
  });
});

describe('commands', () => {
  it('wait for the socket to open, then carry the key in a header and no cookie', async () => {
    const channel = createHttpChannel(() => T);
    const result = channel.post(message);
    await vi.advanceTimersByTimeAsync(2000);
    expect(requests).toEqual([]);
    FakeSocket.all[0]!.open();
    await expect(result).resolves.toEqual([1]);
    expect(requests).toHaveLength(1);
    const { url, init } = requests[0]!;
    expect(url).toBe('/bridge');
    expect(init).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmoor-Token': T },
      credentials: 'omit',
      body: JSON.stringify(message),
    });
  });

  it('go without the socket after three seconds', async () => {
    const channel = createHttpChannel(() => T);
    const result = channel.post(message);
    await vi.advanceTimersByTimeAsync(2999);
    expect(requests).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual([1]);
  });

  it.each<[string, () => Promise<Response>, unknown]>([
    ['a stale key', async () => new Response('forbidden: open the address quillmoor-serve printed (it carries the token)\n', { status: 403 }), SERVER_REFUSED],
    ['a refusal with no text', async () => new Response('', { status: 403 }), SERVER_REFUSED],
    ["a command's error", async () => new Response('{"err":"OUTSIDE_SCAN"}'), 'OUTSIDE_SCAN'],
    ['a command the server lacks', async () => new Response('unknown command\n', { status: 404 }), 'unknown command'],
    ['a failure with no text', async () => new Response(' ', { status: 500 }), 'bridge: the server answered 500'],
    ['an answer that is not JSON', async () => new Response('<html>'), 'bridge: the server sent an answer that is not JSON'],
    ['an answer that is null', async () => new Response('null'), 'bridge: the server sent an answer that is not a JSON object'],
    ['no server', () => Promise.reject(new TypeError('Failed to fetch')), 'bridge: the Quillmoor server cannot be reached'],
  ])('%s rejects with a plain text', async (_why, respond, text) => {
    answer = respond;
    const channel = createHttpChannel(() => T);
    FakeSocket.all[0]!.open();
    await expect(channel.post(message)).rejects.toBe(text);
  });

  it('tell when the server let the key in: an opened socket or an answer, never a refusal', async () => {
    const accepted: string[] = [];
    let status = 403;
    answer = async () => new Response('{"ok":null}', { status });
    const channel = createHttpChannel(() => T, () => accepted.push(`after ${requests.length} requests`));
    await vi.advanceTimersByTimeAsync(3000);
    await expect(channel.post(message)).rejects.toBe(SERVER_REFUSED);
    // Refusals of a request's size or form come before the server reads the key.
    for (const refused of [400, 404, 413, 431]) {
      status = refused;
      await expect(channel.post(message)).rejects.toBe('{"ok":null}');
    }
    expect(accepted).toEqual([]);
    status = 200;
    await expect(channel.post(message)).resolves.toBeNull();
    FakeSocket.all[0]!.open();
    expect(accepted).toEqual(['after 6 requests', 'after 6 requests']);
  });

  it('send the key current at each call', async () => {
    let key = '';
    const channel = createHttpChannel(() => key);
    FakeSocket.all[0]!.open();
    await channel.post(message);
    key = T;
    await channel.post(message);
    expect(requests.map((r) => (r.init.headers as Record<string, string>)['X-Quillmoor-Token'])).toEqual(['', T]);
  });
});
