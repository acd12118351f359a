// The key quillmoor-serve hands this tab, and the path form of the machine it
// serves. The printed address carries both in its fragment
// (`#token=…&paths=posix`), which browsers never send to a server nor put in
// a Referer. The page keeps them in this origin's localStorage, so a tab
// opened later at the plain address finds them, and takes the fragment out of
// the address bar so it is neither bookmarked nor shown. A fragment always
// wins over what is stored: a new run of the server has a new key.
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

/**
 * Reads the credential from `place`: a valid fragment is stored, taken out of
 * the address and answered (even when storing fails, in which case it is also
 * remembered in `memory` for the rest of the tab's life); otherwise the stored
 * one, or the remembered one, or null. Never throws.
 */
export function readCredential(place: CredentialPlace, memory: { last: ServedCredential | null }): ServedCredential | null {
  const attempt = <T>(fn: () => T, fallback: T): T => {
    try {
      return fn();
    } catch {
      return fallback;
    }
  };
  const fresh = credentialFromFragment(attempt(() => place.hash(), ''));
  if (fresh) {
    memory.last = fresh;
    attempt(() => place.write(JSON.stringify(fresh)), undefined);
    attempt(() => place.stripFragment(), undefined);
    return fresh;
  }
  return credentialFromStored(attempt(() => place.read(), null)) ?? memory.last;
}

const memory = { last: null as ServedCredential | null };

const browserPlace: CredentialPlace = {
  hash: () => location.hash,
  read: () => localStorage.getItem(SERVED_KEY),
  write: (text) => localStorage.setItem(SERVED_KEY, text),
  // The whole address without its fragment: a path such as "//elsewhere/"
  // given alone would be read as another host and refused.
  stripFragment: () => history.replaceState(history.state, '', location.href.split('#')[0]),
};

/**
 * This tab's credential, or null when the page is not served by
 * quillmoor-serve: outside a browser, inside the app's window (which injects
 * its own host), or with neither a fragment nor a stored credential. Read
 * afresh at each call, so a tab follows the key a newer run stored.
 */
export function servedCredential(): ServedCredential | null {
  if (typeof window === 'undefined' || typeof location === 'undefined') return null;
  if ('__quillmoorHost' in window) return null;
  return readCredential(browserPlace, memory);
}
