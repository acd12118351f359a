// The key quillmoor-serve hands this tab, and the path form of the machine it
// serves. The printed address carries both in its fragment
// (`#token=…&paths=…`), which browsers never send to a server nor put in a
// Referer. The page takes the fragment out of the address bar at once, so it
// is neither bookmarked nor shown, and uses it for the rest of the tab's life:
// a fragment wins over what is stored, since a new run of the server has a
// new key. It keeps the pair in this origin's localStorage, for tabs opened
// later at the plain address, once the server has accepted the key: a link
// to the address with a made-up key, which any web page can open, must not
// replace a good key in the user's other tabs.
//
// Cookies play no part: they are shared by every port of a host, so another
// program listening on 127.0.0.1 could read or plant them. localStorage is
// kept per origin, and an origin includes the port.
//
// Anything that is not exactly what the server prints (a token of another
// length or case, a repeated key, percent-encoded names or values, another
// path form, a huge fragment) is ignored: it is left where it is and never
// thrown on.

export type ServedPaths = 'posix' | 'windows';

export interface ServedCredential {
  /** 64 lower-case hex characters. */
  token: string;
  paths: ServedPaths;
}

/** The localStorage key, holding {"token": ..., "paths": ...} as JSON. */
export const SERVED_KEY = 'quillmoor-serve';

/**
 * The text a command fails with when the server refused this tab's key (a
 * key from an earlier run, or none): not a code of the core's, so it cannot
 * be mistaken for one.
 */
export const SERVER_REFUSED = 'bridge: refused';

const TOKEN = /^[0-9a-f]{64}$/;
// Far more than `#token=<64>&paths=windows`; anything longer is not ours and
// is not split or parsed at all.
const MAX_FRAGMENT = 256;

function credentialOf(token: unknown, paths: unknown): ServedCredential | null {
  if (typeof token !== 'string' || !TOKEN.test(token)) return null;
  if (paths !== 'posix' && paths !== 'windows') return null;
  return { token, paths };
}

/** The credential a fragment ("#token=…&paths=…", with or without its '#') carries, or null. */
export function credentialFromFragment(hash: string): ServedCredential | null {
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  if (text === '' || text.length > MAX_FRAGMENT) return null;
  const found = new Map<string, string>();
  for (const pair of text.split('&')) {
    const eq = pair.indexOf('=');
    if (eq <= 0) return null;
    const key = pair.slice(0, eq);
    // A second value for a key leaves it open which one was meant.
    if (found.has(key)) return null;
    found.set(key, pair.slice(eq + 1));
  }
  // Names and values are compared as written: "%74oken" is not "token", and a
  // value that needs decoding is not one the server prints.
  return credentialOf(found.get('token'), found.get('paths'));
}

/** The credential stored under SERVED_KEY (its JSON text, or null for none), or null. */
export function credentialFromStored(stored: string | null): ServedCredential | null {
  if (stored === null || stored.length > MAX_FRAGMENT) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const record = parsed as Record<string, unknown>;
  return credentialOf(record.token, record.paths);
}

/** What the tab offers: its address fragment, its origin's storage and its history. */
export interface CredentialPlace {
  hash(): string;
  read(): string | null;
  write(text: string): void;
  /** Removes the fragment from the address bar, keeping path and query. */
  stripFragment(): void;
}

/** What a tab remembers: the credential its own address brought, if any. */
export interface CredentialMemory {
  fragment: ServedCredential | null;
}

function attempt<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

/**
 * Reads the credential from `place`: a valid fragment is remembered in
 * `memory` and taken out of the address; the tab's remembered one comes next,
 * then the stored one, or null. Never throws.
 */
export function readCredential(place: CredentialPlace, memory: CredentialMemory): ServedCredential | null {
  const fresh = credentialFromFragment(attempt(() => place.hash(), ''));
  if (fresh) {
    memory.fragment = fresh;
    attempt(() => place.stripFragment(), undefined);
    return fresh;
  }
  return memory.fragment ?? credentialFromStored(attempt(() => place.read(), null));
}

/** Stores the tab's own credential, now that the server accepted it. Never throws. */
export function keepCredential(place: CredentialPlace, memory: CredentialMemory): void {
  if (!memory.fragment) return;
  const text = JSON.stringify(memory.fragment);
  if (attempt(() => place.read(), null) !== text) attempt(() => place.write(text), undefined);
}

const memory: CredentialMemory = { fragment: null };

const browserPlace: CredentialPlace = {
  hash: () => location.hash,
  read: () => localStorage.getItem(SERVED_KEY),
  write: (text) => localStorage.setItem(SERVED_KEY, text),
  // The whole address without its fragment: a path such as "//elsewhere/"
  // given alone would be read as another host and refused.
  stripFragment: () => history.replaceState(history.state, '', location.href.split('#')[0]),
};

function inServedPage(): boolean {
  return typeof window !== 'undefined' && typeof location !== 'undefined' && !('__quillmoorHost' in window);
}

/**
 * This tab's credential, or null when the page is not served by
 * quillmoor-serve: outside a browser, inside the app's window (which injects
 * its own host), or with neither a fragment nor a stored credential. A tab
 * without a fragment of its own reads the stored one at each call, so it
 * follows the key a newer run's tab stored.
 */
export function servedCredential(): ServedCredential | null {
  return inServedPage() ? readCredential(browserPlace, memory) : null;
}

/** The server accepted this tab's key: keep it for the origin's later tabs. */
export function servedCredentialAccepted(): void {
  if (inServedPage()) keepCredential(browserPlace, memory);
}
