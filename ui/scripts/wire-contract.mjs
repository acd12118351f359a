// Writes the page's side of the wire contract, src/contract/wire-contract.ts, from
// contract/wire.json (the core's C++ header is generated from the same file
// by contract/wire_header.cmake).
//
//   node scripts/wire-contract.mjs          writes the module
//   node scripts/wire-contract.mjs --check  fails when the module is stale
//
// The module is kept in the source tree, so the type checker, the unit tests
// and the editor read it without a build; the build runs the check, and a
// unit test compares it with what this script makes, so an edit of the
// contract that is not carried over fails both.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const CONTRACT_PATH = join(here, '..', '..', 'contract', 'wire.json');
export const MODULE_PATH = join(here, '..', 'src', 'contract', 'wire-contract.ts');

// "scan_progress" -> scanProgress, "NOT_A_FILE" -> notAFile.
function camel(name) {
  return name.toLowerCase().replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

// Names are plain text; anything that would need escaping in a literal is
// refused rather than escaped, like the C++ side does.
function literal(text) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9_:. -]+$/.test(text)) {
    throw new Error(`wire contract: ${JSON.stringify(text)} holds a character no wire name may hold`);
  }
  return `'${text}'`;
}

function comment(text) {
  return `/** ${String(text).replace(/\*\//g, '* /')} */\n`;
}

function unique(values, what) {
  const seen = new Set();
  for (const value of values) {
    if (seen.has(value)) throw new Error(`wire contract: ${JSON.stringify(value)} is listed twice in ${what}`);
    seen.add(value);
  }
  return values;
}

function list(name, type, about, values) {
  if (!Array.isArray(values)) throw new Error(`wire contract: ${name} is not a list`);
  unique(values, name);
  return (
    comment(about) +
    `export const ${name} = [${values.map(literal).join(', ')}] as const;\n` +
    `export type ${type} = (typeof ${name})[number];\n\n`
  );
}

/** The module's text for a parsed contract. */
export function render(contract) {
  let out =
    '// Generated from contract/wire.json by ui/scripts/wire-contract.mjs: edit the\n' +
    '// contract and run `npm run contract`, not this file. The core\'s C++ header is\n' +
    '// generated from the same file, so both sides spell every name alike.\n\n';
  out += list('COMMANDS', 'ContractCommand', 'The commands the page may call.', contract.commands);

  out += comment('The events the page listens to.') + 'export const EVENTS = {\n';
  for (const [key, name] of Object.entries(contract.events)) out += `  ${camel(key)}: ${literal(name)},\n`;
  out += '} as const;\nexport type EventName = (typeof EVENTS)[keyof typeof EVENTS];\n\n';

  out += comment('The keys of each record the core writes, in the order it writes them.');
  out += 'export const RECORD_KEYS = {\n';
  for (const [record, keys] of Object.entries(contract.records)) {
    unique(keys, record);
    out += `  ${camel(record)}: [${keys.map(literal).join(', ')}],\n`;
  }
  out += '} as const;\nexport type RecordKey<R extends keyof typeof RECORD_KEYS> = (typeof RECORD_KEYS)[R][number];\n\n';

  out += comment(
    "What a failure's text begins with, by code. A code with a detail includes its colon: the detail follows it.",
  );
  out += 'export const ERROR_CODES = {\n';
  unique(
    contract.error_codes.map((code) => code.name),
    'error_codes',
  );
  for (const code of contract.error_codes) {
    const prefix = code.detail === undefined ? code.name : `${code.name}:`;
    out += `  ${comment(code.detail === undefined ? code.about : `${code.about} Followed by ${code.detail}.`)}`;
    out += `  ${camel(code.name)}: ${literal(prefix)},\n`;
  }
  out += '} as const;\nexport type ErrorCode = (typeof ERROR_CODES)[keyof typeof ERROR_CODES];\n\n';
  out += comment('Each code with whether a detail follows it and whether the page shows a message of its own for it.');
  out += 'export const ERROR_CODE_ENTRIES: readonly { prefix: ErrorCode; hasDetail: boolean; shown: boolean }[] = [\n';
  for (const code of contract.error_codes) {
    const hasDetail = code.detail !== undefined;
    out += `  { prefix: ERROR_CODES.${camel(code.name)}, hasDetail: ${hasDetail}, shown: ${code.shown !== false} },\n`;
  }
  out += '];\n\n';

  out += list('MEASURES', 'Measure', "What a view's sizes count: the files' length or their space on disk.", contract.measures);
  out += list('ENVELOPE_KINDS', 'EnvelopeKind', 'The envelope of each message a window host is posted.', contract.envelope_kinds);
  out += list('WINDOW_QUERIES', 'WindowQuery', 'Window operations that answer with a value.', contract.window_queries);
  out += list('WINDOW_ACTIONS', 'WindowAction', 'Window operations that answer null.', contract.window_actions);
  out += list('RESIZE_DIRECTIONS', 'ResizeDirection', 'The edges and corners a window is resized by.', contract.resize_directions);
  out += list('DIALOG_TYPES', 'DialogType', 'The native dialogs.', contract.dialog_types);
  out += list('MESSAGE_LEVELS', 'MessageLevel', 'The levels of a message dialog.', contract.message_levels);

  out += comment('The limits both sides rely on.') + 'export const LIMITS = {\n';
  for (const [key, limit] of Object.entries(contract.limits)) {
    if (typeof limit.value !== 'number' || !Number.isFinite(limit.value)) {
      throw new Error(`wire contract: limit ${key} is not a number`);
    }
    out += `  ${comment(limit.about)}  ${camel(key)}: ${limit.value},\n`;
  }
  out += '} as const;\n';
  return out;
}

export function renderFile(path = CONTRACT_PATH) {
  return render(JSON.parse(readFileSync(path, 'utf8')));
}

function main(args) {
  const text = renderFile();
  if (args.includes('--check')) {
    let current = '';
    try {
      current = readFileSync(MODULE_PATH, 'utf8');
    } catch {
      // A missing module is stale too.
    }
    if (current !== text) {
      console.error(`${MODULE_PATH} is not what contract/wire.json gives: run \`npm run contract\` in ui/`);
      process.exit(1);
    }
    return;
  }
  writeFileSync(MODULE_PATH, text);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv.slice(2));
