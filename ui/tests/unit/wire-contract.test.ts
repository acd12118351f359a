import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { MODULE_PATH, renderFile } from '../../scripts/wire-contract.mjs';
import { mapScanFileErrorIn } from '../../src/errors';
import { EN, RU } from '../../src/texts';
import { ERROR_CODE_ENTRIES } from '../../src/wire-contract';

describe('wire contract', () => {
  // The module is kept in the source tree; an edit of contract/wire.json that
  // was not carried over would leave the page spelling the old names.
  it('is the module the contract gives', () => {
    expect(readFileSync(MODULE_PATH, 'utf8')).toBe(renderFile());
  });

  // A code the core can answer the page with needs a message of the page's
  // own; the raw text coming back means the page does not know the code.
  // (Reading a scan file knows every code the other commands do, and the
  // few only that command answers with.) A detail follows a code's colon,
  // with or without a space.
  const shown = ERROR_CODE_ENTRIES.filter((code) => code.shown);
  it.each(shown.flatMap((code) => (code.hasDetail ? [`${code.prefix} x`, `${code.prefix}x`] : [code.prefix])))(
    'the page has a message for %s',
    (failure) => {
      for (const table of [EN, RU]) expect(mapScanFileErrorIn(table, failure).text).not.toBe(failure);
    },
  );
});
