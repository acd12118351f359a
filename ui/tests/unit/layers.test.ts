// The page's folders are layers: a file imports only from its own folder or
// from folders below it, a screen never imports another screen (the page
// wires them together), and only the actions call the core's commands.
// This reads the import lines of every source file and holds them to that.

import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = path.resolve(__dirname, '../../src');

/** The folders from the bottom up; the files at the top of src/ (the page and its entry) sit above all. */
const LAYERS = ['contract', 'dom', 'model', 'texts', 'chart', 'host', 'actions', 'screens'] as const;
const TOP = LAYERS.length;
/** Files of one folder that may not import one another. */
const APART = new Set(['screens']);
/** The one folder whose files call commands, and the file that offers the call. */
const CALLERS = 'actions';
const INVOKE_HOME = 'host/bridge.ts';

function rankOf(file: string): number | null {
  const parts = file.split('/');
  if (parts.length === 1) return TOP;
  const at = LAYERS.indexOf(parts[0] as (typeof LAYERS)[number]);
  return at < 0 ? null : at;
}

/** Relative specifiers a source imports or re-exports, types and side effects included. */
function importsOf(source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found: string[] = [];
  const patterns = [
    /\b(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const re of patterns) for (const m of code.matchAll(re)) found.push(m[1]!);
  return found.filter((s) => s.startsWith('.'));
}

/** What is wrong with one file's imports; `file` and the results are relative to src/. */
function faultsOf(file: string, source: string): string[] {
  const faults: string[] = [];
  const rank = rankOf(file);
  if (rank === null) return [`${file}: in no layer`];
  const folder = file.split('/')[0]!;
  for (const spec of importsOf(source)) {
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), spec));
    if (target.startsWith('..')) {
      faults.push(`${file}: imports ${spec}, outside the page`);
      continue;
    }
    const to = rankOf(target.includes('/') ? target : `${target}`);
    if (to === null) faults.push(`${file}: imports ${spec}, in no layer`);
    else if (to > rank) faults.push(`${file}: imports ${spec} from a layer above`);
    else if (to === rank && APART.has(folder) && target.split('/')[0] === folder) faults.push(`${file}: imports ${spec}, another screen`);
  }
  if (folder !== CALLERS && file !== INVOKE_HOME && /\binvoke\s*[(<]/.test(source)) faults.push(`${file}: calls a command`);
  return faults;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sources(full);
    return /\.ts$/.test(e.name) ? [path.relative(SRC, full).split(path.sep).join('/')] : [];
  });
}

describe('the page layers', () => {
  it('every source file keeps to its layer', () => {
    const files = sources(SRC);
    // A walk that found nothing would pass every rule.
    expect(files).toContain('screens/list-panel.ts');
    expect(files.flatMap((f) => faultsOf(f, readFileSync(path.join(SRC, f), 'utf8')))).toEqual([]);
  });

  it('the check finds each kind of fault', () => {
    const cases: [file: string, source: string, fault: string | null][] = [
      ['model/paths.ts', "import type { WirePath } from '../contract/text-kinds';", null],
      ['model/paths.ts', "import { a } from './display';", null],
      ['page.ts', "import { b } from './screens/drives';", null],
      ['model/paths.ts', "import type { TextTable } from '../texts/texts';", 'from a layer above'],
      ['chart/layout.ts', "import {\n  x,\n  y,\n} from '../host/bridge';", 'from a layer above'],
      ['host/bridge.ts', "export { z } from '../actions/scan';", 'from a layer above'],
      ['texts/locale.ts', "const m = import('../screens/drives');", 'from a layer above'],
      ['actions/scan.ts', "import '../page';", 'from a layer above'],
      ['screens/drives.ts', "import { renderUsage } from './usage-foot';", 'another screen'],
      ['contract/protocol.ts', "import { q } from '../../tests/fixtures/views';", 'outside the page'],
      ['widgets/card.ts', '', 'in no layer'],
      ['screens/drives.ts', "void invoke('list_drives');", 'calls a command'],
      ['actions/scan.ts', "void invoke('list_drives');", null],
      ['model/state.ts', "// import { t } from '../screens/drives';", null],
    ];
    for (const [file, source, fault] of cases) {
      const faults = faultsOf(file, source);
      if (fault === null) expect(faults, `${file}: ${source}`).toEqual([]);
      else expect(faults.join('\n'), `${file}: ${source}`).toContain(fault);
    }
  });
});
