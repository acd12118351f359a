import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { CONTRACT_PATH, MODULE_PATH, render, renderFile } from '../../scripts/wire-contract.mjs';
import { mapScanFileErrorIn } from '../../src/texts/errors';
import { EN, RU } from '../../src/texts/texts';
import { ERROR_CODE_ENTRIES } from '../../src/contract/wire-contract';

describe('wire contract', () => {
  // The module is kept in the source tree; an edit of contract/wire.json that
  // was not carried over would leave the page spelling the old names.
  it('is the module the contract gives', () => {
    expect(readFileSync(MODULE_PATH, 'utf8')).toBe(renderFile());
  });

  // Names go into string literals unescaped, so anything that would need
  // escaping is refused, and so are a name listed twice and a limit that
  // is not a number.
  type Contract = Record<string, any>;
  it.each<[string, (c: Contract) => void]>([
    ['a quote in a command', (c) => c.commands.push("list_drives'); alert('x")],
    ['a line break in an event', (c) => (c.events.scan_done = 'scan\ndone')],
    ['a backslash in a record key', (c) => c.records.drive.push('free\\')],
    ['a name that is not ASCII', (c) => c.message_levels.push('ïnfo')],
    ['a command listed twice', (c) => c.commands.push(c.commands[0])],
    ['an error code listed twice', (c) => c.error_codes.push({ ...c.error_codes[0] })],
    ['a limit that is text', (c) => (c.limits.view_depth.value = '6')],
  ])('refuses a contract with %s', (_, spoil) => {
    const contract = JSON.parse(readFileSync(CONTRACT_PATH, 'utf8')) as Contract;
    spoil(contract);
    expect(() => render(contract)).toThrow(/wire contract/);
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
