// The road to the host when the page is opened in an ordinary browser
// (quillmoor-serve): each message is a POST to /bridge with the message as
// its JSON body, answered with {"ok": value} or {"err": "text"}; events come
// as Server-Sent Events from /events, each {"event": NAME, "payload": ...}.
// It offers the same two primitives as the script the window hosts inject,
// so everything above the bridge is the same code in both.
//
// The event stream is opened first and messages wait for it (a few seconds
// at most), so the events a command sets off (a scan's end) are never missed
// because the stream was still connecting.

type Handler = (payload: unknown) => void;

export interface HostChannel {
  post(message: unknown): Promise<unknown>;
  listen(event: string, handler: Handler): () => void;
}

const STREAM_WAIT_MS = 3000;

function failureText(status: number, body: string): string {
  const text = body.trim();
  return text !== '' ? text : `bridge: the server answered ${status}`;
}

export function createHttpChannel(bridgeUrl = '/bridge', eventsUrl = '/events'): HostChannel {
  const listeners = new Map<string, Set<Handler>>();
  const source = new EventSource(eventsUrl);
  const ready = new Promise<void>((resolve) => {
    source.addEventListener('open', () => resolve(), { once: true });
    setTimeout(resolve, STREAM_WAIT_MS);
  });
  source.addEventListener('message', (message: MessageEvent<string>) => {
    let parsed: { event?: unknown; payload?: unknown };
    try {
      parsed = JSON.parse(message.data) as typeof parsed;
    } catch {
      return;
    }
    if (typeof parsed.event !== 'string') return;
    const set = listeners.get(parsed.event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(parsed.payload);
      } catch (error) {
        // One failing listener must not starve the others; report it the way
        // an uncaught error would be.
        setTimeout(() => {
          throw error;
        });
      }
    }
  });

  const post = async (message: unknown): Promise<unknown> => {
    await ready;
    let response: Response;
    try {
      response = await fetch(bridgeUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(message),
        credentials: 'same-origin',
        cache: 'no-store',
      });
    } catch {
      throw 'bridge: the Quillmoor server cannot be reached';
    }
    const body = await response.text();
    if (!response.ok) throw failureText(response.status, body);
    let result: { ok?: unknown; err?: unknown };
    try {
      result = JSON.parse(body) as typeof result;
    } catch {
      throw 'bridge: the server sent an answer that is not JSON';
    }
    if (Object.prototype.hasOwnProperty.call(result, 'err')) throw String(result.err);
    return result.ok ?? null;
  };

  const listen = (event: string, handler: Handler): (() => void) => {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry: Handler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };

  return { post, listen };
}
