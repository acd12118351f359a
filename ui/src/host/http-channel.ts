// The road to the host when the page is opened in an ordinary browser
// (quillmoor-serve): each message is a POST to /bridge with the message as
// its JSON body and the tab's key in the X-Quillmoor-Token header, answered
// with {"ok": value} or {"err": "text"}; events come over one WebSocket per
// tab at /events, each message {"event": NAME, "payload": ...}. It offers the
// same two primitives as the script the window hosts inject, so everything
// above the bridge is the same code in both.
//
// No cookie is sent (credentials 'omit'): the key travels in a header, which
// a page of another origin cannot add without a preflight the server never
// grants, and for the socket, which cannot carry headers, in an offered
// subprotocol. A closed socket is opened again a second later, with the key
// read afresh. Messages wait for the socket's first open (a few seconds at
// most), so the events a command sets off (a scan's end) are never missed
// because the socket was still connecting.

import { SERVER_REFUSED } from '../dom/served-credential';

type Handler = (payload: unknown) => void;

export interface HostChannel {
  post(message: unknown): Promise<unknown>;
  listen(event: string, handler: Handler): () => void;
}

const STREAM_WAIT_MS = 3000;
const RECONNECT_MS = 1000;
/** The subprotocol the server selects, and the prefix of the one that carries the key. */
const SUBPROTOCOL = 'quillmoor';
const TOKEN_SUBPROTOCOL = 'quillmoor-token.';
const TOKEN_HEADER = 'X-Quillmoor-Token';

/** ws://host:port/events of the page's own origin. */
function eventsAddress(): string {
  return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/events`;
}

function failureText(status: number, body: string): string {
  const text = body.trim();
  return text !== '' ? text : `bridge: the server answered ${status}`;
}

/**
 * The channel to the server that sent the page; `token` answers the tab's key
 * at each use (a newer run's key, stored by another tab, is picked up).
 */
export function createHttpChannel(
  token: () => string,
  // Told each time the server lets the key in (an opened socket, an answer
  // that is no refusal).
  accepted: () => void = () => {},
  bridgeUrl = '/bridge',
  eventsUrl = eventsAddress(),
): HostChannel {
  const listeners = new Map<string, Set<Handler>>();
  let opened = (): void => {};
  const ready = new Promise<void>((resolve) => {
    opened = resolve;
    setTimeout(resolve, STREAM_WAIT_MS);
  });

  const deliver = (data: unknown): void => {
    if (typeof data !== 'string') return;
    let parsed: { event?: unknown; payload?: unknown };
    try {
      parsed = JSON.parse(data) as typeof parsed;
    } catch {
      return;
    }
    if (typeof parsed !== 'object' || parsed === null || typeof parsed.event !== 'string') return;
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
  };

  const connect = (): void => {
    let socket: WebSocket;
    try {
      socket = new WebSocket(eventsUrl, [SUBPROTOCOL, TOKEN_SUBPROTOCOL + token()]);
    } catch {
      // A key that is no subprotocol name; the next attempt reads it again.
      setTimeout(connect, RECONNECT_MS);
      return;
    }
    socket.addEventListener('open', () => {
      accepted();
      opened();
    });
    socket.addEventListener('message', (message: MessageEvent) => deliver(message.data));
    socket.addEventListener('close', () => setTimeout(connect, RECONNECT_MS), { once: true });
  };
  connect();

  const post = async (message: unknown): Promise<unknown> => {
    await ready;
    let response: Response;
    try {
      response = await fetch(bridgeUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token() },
        body: JSON.stringify(message),
        credentials: 'omit',
        cache: 'no-store',
        referrerPolicy: 'no-referrer',
      });
    } catch {
      throw 'bridge: the Quillmoor server cannot be reached';
    }
    // A key from an earlier run of the server, or none: the server's own
    // wording is English only, so the page says it in the user's language.
    if (response.status === 403) throw SERVER_REFUSED;
    const body = await response.text();
    if (!response.ok) throw failureText(response.status, body);
    // Only an answer proves the key: a refusal of the request's size or form
    // comes before the server looks at the key.
    accepted();
    let result: { ok?: unknown; err?: unknown };
    try {
      result = JSON.parse(body) as typeof result;
    } catch {
      throw 'bridge: the server sent an answer that is not JSON';
    }
    if (typeof result !== 'object' || result === null) throw 'bridge: the server sent an answer that is not a JSON object';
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
