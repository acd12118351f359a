import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  keepCredential,
  readCredential,
  SERVED_KEY,
  type CredentialMemory,
  type CredentialPlace,
  type ServedCredential,
} from '../../src/dom/served-credential';

const T = '0123456789abcdef'.repeat(4);
const T2 = 'f'.repeat(64);
const json = (c: unknown) => JSON.stringify(c);
const fresh = (): CredentialMemory => ({ fragment: null });

/** A tab's address fragment and its origin's storage; `broken` names the parts that throw. */
function tab(hash: string, stored: string | null, broken: ('hash' | 'read' | 'write' | 'strip')[] = []) {
  const seen = { hash, stored, stripped: false };
  const guard = (part: (typeof broken)[number]) => {
    if (broken.includes(part)) throw new DOMException('denied', 'SecurityError');
  };
  const place: CredentialPlace = {
    hash: () => (guard('hash'), seen.hash),
    read: () => (guard('read'), seen.stored),
    write: (text) => {
      guard('write');
      seen.stored = text;
    },
    stripFragment: () => {
      guard('strip');
      seen.stripped = true;
      seen.hash = '';
    },
  };
  return { seen, place };
}

describe('a fragment the server printed', () => {
  it.each<[string, string | null, ServedCredential]>([
    [`#token=${T}&paths=posix`, null, { token: T, paths: 'posix' }],
    [`#paths=windows&token=${T}`, null, { token: T, paths: 'windows' }],
    // A newer run's key replaces what an earlier one stored.
    [`#token=${T2}&paths=posix`, json({ token: T, paths: 'windows' }), { token: T2, paths: 'posix' }],
    // A key the page does not know is no reason to refuse the rest.
    [`#token=${T}&paths=posix&lang=ru`, 'garbage', { token: T, paths: 'posix' }],
  ])('%s over stored %s is taken out of the address, and stored once accepted', (hash, stored, want) => {
    const { seen, place } = tab(hash, stored);
    const memory = fresh();
    expect(readCredential(place, memory)).toEqual(want);
    expect(seen).toEqual({ hash: '', stored, stripped: true });
    // The plain address now; the tab keeps its own key over the stored one.
    expect(readCredential(place, memory)).toEqual(want);
    keepCredential(place, memory);
    expect(JSON.parse(seen.stored!)).toEqual(want);
  });

  it('a key the server refused is never stored: the other tabs keep theirs', () => {
    const good = json({ token: T, paths: 'posix' });
    const forged = tab(`#token=${T2}&paths=windows`, good);
    expect(readCredential(forged.place, fresh())).toEqual({ token: T2, paths: 'windows' });
    expect(forged.seen.stored).toBe(good);
    const other = tab('', forged.seen.stored);
    expect(readCredential(other.place, fresh())).toEqual({ token: T, paths: 'posix' });
  });

  it('a tab without a fragment follows what a newer tab stored, and stores nothing itself', () => {
    const { seen, place } = tab('', json({ token: T, paths: 'posix' }));
    const memory = fresh();
    expect(readCredential(place, memory)).toEqual({ token: T, paths: 'posix' });
    seen.stored = json({ token: T2, paths: 'posix' });
    expect(readCredential(place, memory)).toEqual({ token: T2, paths: 'posix' });
    keepCredential(place, memory);
    expect(seen.stored).toBe(json({ token: T2, paths: 'posix' }));
  });
});

describe('a fragment that is not exactly what the server prints', () => {
  const fragments: [why: string, hash: string][] = [
    ['empty', ''],
    ['a bare mark', '#'],
    ['no token', '#paths=posix'],
    ['no path form', `#token=${T}`],
    ['an empty token', '#token=&paths=posix'],
    ['a token that is not hex', `#token=${'g'.repeat(64)}&paths=posix`],
    ['a token in upper case', `#token=${T.toUpperCase()}&paths=posix`],
    ['a token one short', `#token=${T.slice(1)}&paths=posix`],
    ['a token one long', `#token=${T}0&paths=posix`],
    ['a blank before the token', `#token= ${T.slice(1)}&paths=posix`],
    ['another path form', `#token=${T}&paths=vms`],
    ['a path form in another case', `#token=${T}&paths=Posix`],
    ['a path form in wide letters', `#token=${T}&paths=\uFF50osix`],
    ['a second token', `#token=${T}&token=${T2}&paths=posix`],
    ['the same token twice', `#token=${T}&token=${T}&paths=posix`],
    ['a second path form', `#token=${T}&paths=posix&paths=windows`],
    ['a percent-encoded name', `#%74oken=${T}&paths=posix`],
    ['a percent-encoded path form', `#token=${T}&paths=p%6Fsix`],
    ['a percent-encoded token', `#token=%30${T.slice(1)}&paths=posix`],
    ['an encoded separator', `#token=${T}%26paths%3Dposix`],
    ['a pair without a value', `#token=${T}&paths=posix&debug`],
    ['a trailing separator', `#token=${T}&paths=posix&`],
    ['a pair without a name', `#=x&token=${T}&paths=posix`],
    ['a second mark', `#token=${T}&paths=posix#x`],
    ['a huge fragment', `#token=${T}&paths=posix&pad=${'x'.repeat(1 << 20)}`],
    ['a query rather than a fragment', `?token=${T}&paths=posix`],
  ];
  const stores: [what: string, stored: string | null, want: ServedCredential | null][] = [
    ['nothing stored', null, null],
    ['a stored key', json({ token: T2, paths: 'windows' }), { token: T2, paths: 'windows' }],
  ];
  it.each(fragments.flatMap(([why, hash]) => stores.map(([what, stored, want]) => [why, what, hash, stored, want] as const)))(
    '%s, with %s: ignored and left alone',
    (_why, _what, hash, stored, want) => {
      const { seen, place } = tab(hash, stored);
      const memory = fresh();
      expect(readCredential(place, memory)).toEqual(want);
      keepCredential(place, memory);
      expect(seen).toEqual({ hash, stored, stripped: false });
    },
  );
});

describe('the stored credential at the plain address', () => {
  it.each<[string | null, ServedCredential | null]>([
    [json({ token: T, paths: 'posix' }), { token: T, paths: 'posix' }],
    [json({ paths: 'windows', token: T, since: 1 }), { token: T, paths: 'windows' }],
    [null, null],
    ['', null],
    ['not json', null],
    ['null', null],
    ['[]', null],
    [json(T), null],
    [json({ token: T }), null],
    [json({ token: T, paths: 'vms' }), null],
    [json({ token: 7, paths: 'posix' }), null],
    [json({ token: T.toUpperCase(), paths: 'posix' }), null],
    [json({ token: [T], paths: 'posix' }), null],
    [json({ token: T, paths: 'posix', pad: 'x'.repeat(1 << 20) }), null],
  ])('stored case %#', (stored, want) => {
    const { seen, place } = tab('', stored);
    expect(readCredential(place, fresh())).toEqual(want);
    expect(seen.stored).toBe(stored);
  });
});

describe('a browser that refuses part of the work', () => {
  it('without storage, the fragment still serves the tab for its whole life', () => {
    const memory = fresh();
    const { seen, place } = tab(`#token=${T}&paths=windows`, null, ['read', 'write']);
    expect(readCredential(place, memory)).toEqual({ token: T, paths: 'windows' });
    expect(seen.stripped).toBe(true);
    keepCredential(place, memory);
    // Later calls see the plain address and a storage that still throws.
    expect(readCredential(place, memory)).toEqual({ token: T, paths: 'windows' });
  });

  it('an address that cannot be rewritten keeps its fragment, but the key serves and is stored', () => {
    const { seen, place } = tab(`#token=${T}&paths=posix`, null, ['strip']);
    const memory = fresh();
    expect(readCredential(place, memory)).toEqual({ token: T, paths: 'posix' });
    keepCredential(place, memory);
    expect(JSON.parse(seen.stored!)).toEqual({ token: T, paths: 'posix' });
  });

  it('an unreadable address falls back to the stored key', () => {
    const { place } = tab(`#token=${T2}&paths=posix`, json({ token: T, paths: 'posix' }), ['hash']);
    expect(readCredential(place, fresh())).toEqual({ token: T, paths: 'posix' });
  });
});

describe('servedCredential in the page', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  /** The browser's globals for one tab at `address`. */
  function browserAt(address: string, storage: Map<string, string>, windowExtras: object = {}) {
    const url = new URL(address);
    const replaced: string[] = [];
    const location = { hash: url.hash, href: url.href };
    vi.stubGlobal('window', { ...windowExtras });
    vi.stubGlobal('location', location);
    vi.stubGlobal('history', {
      state: null,
      replaceState: (_s: unknown, _t: string, to: string) => {
        // The browser refuses an address of another origin.
        if (new URL(to, url).origin !== url.origin) throw new DOMException('another origin', 'SecurityError');
        replaced.push(to);
        location.hash = '';
        location.href = to;
      },
    });
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    });
    // Cookies are no part of it, whatever another port planted.
    vi.stubGlobal('document', { cookie: `quillmoor-serve=${json({ token: T2, paths: 'windows' })}; quillmoor-paths=windows` });
    return replaced;
  }

  it.each([
    ['http://127.0.0.1:8123/index.html?x=1', 'http://127.0.0.1:8123/index.html?x=1'],
    ['http://127.0.0.1:8123//elsewhere.example/', 'http://127.0.0.1:8123//elsewhere.example/'],
  ])('reads the printed address %s once, keeps the rest of it, and serves later tabs from storage', async (address, kept) => {
    const storage = new Map<string, string>();
    const replaced = browserAt(`${address}#token=${T}&paths=posix`, storage);
    const { servedCredential, servedCredentialAccepted } = await import('../../src/dom/served-credential');
    expect(servedCredential()).toEqual({ token: T, paths: 'posix' });
    expect(replaced).toEqual([kept]);
    expect(storage.size).toBe(0);
    servedCredentialAccepted();
    expect(JSON.parse(storage.get(SERVED_KEY)!)).toEqual({ token: T, paths: 'posix' });

    vi.resetModules();
    browserAt('http://127.0.0.1:8123/', storage);
    const later = await import('../../src/dom/served-credential');
    expect(later.servedCredential()).toEqual({ token: T, paths: 'posix' });
  });

  it.each([
    ['inside the app window', `http://127.0.0.1:8123/#token=${T}&paths=posix`, { __quillmoorHost: {} }],
    ['with nothing handed over', 'http://127.0.0.1:8123/', {}],
  ])('is null %s', async (_why, address, extras) => {
    const storage = new Map<string, string>();
    const replaced = browserAt(address, storage, extras);
    const { servedCredential, servedCredentialAccepted } = await import('../../src/dom/served-credential');
    expect(servedCredential()).toBeNull();
    servedCredentialAccepted();
    expect(replaced).toEqual([]);
    expect(storage.size).toBe(0);
  });
});
