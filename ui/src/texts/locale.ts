// The page language, chosen once when the script starts, and everything that
// follows from it. A change of the system language shows after a reload only.

import { visibleControls } from '../model/display';
import { makeCountFormatter } from '../model/format';
import { mapErrorIn, mapScanFileErrorIn, type MappedError } from './errors';
import { platformPathStyle, type PathStyle } from '../model/paths';
import { languageForList, SHARE_SUFFIX, tableFor, type PageLanguage, type Platform, type TextTable } from './texts';

/** The user's preferred languages as the webview reports them, most wanted first. */
function reportedLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  const list = navigator.languages;
  return list && list.length > 0 ? list : [navigator.language];
}

export const pageLanguage: PageLanguage = languageForList(reportedLanguages());

/** The system the page runs on, as its user agent tells. */
export const platform: Platform = platformPathStyle() === 'windows' ? 'windows' : 'linux';

/** The active table. */
export const texts: TextTable = tableFor(pageLanguage, platform);

/** Suffix of the share in the chart's tooltip. */
export const shareSuffix: string = SHARE_SUFFIX[pageLanguage];

export const formatCount: (n: number) => string = makeCountFormatter(pageLanguage);

/** Blanks and breaks that tell where a failure's code stands. */
const FAILURE_LAYOUT = /([\t\n\v\f\r\u2028\u2029\uFEFF])/;
const FAILURE_LAYOUT_ALL = /[\t\n\v\f\r\u2028\u2029\uFEFF]/g;

type Mapping = (table: TextTable, failure: string, style: PathStyle) => MappedError;

/**
 * A failure's text is the host's: beyond its code it may quote a path, or a
 * name from a scan file, shown as it came, so it cannot disguise itself
 * either. Its blanks and line breaks decide which code it carries, so they
 * are read as they came and shown as codes only in the message.
 */
function mapShown(mapping: Mapping, failure: string): MappedError {
  const marked = failure
    .split(FAILURE_LAYOUT)
    .map((piece, i) => (i % 2 === 1 ? piece : visibleControls(piece)))
    .join('');
  const mapped = mapping(texts, marked, platformPathStyle());
  return { ...mapped, text: mapped.text.replace(FAILURE_LAYOUT_ALL, (ch) => visibleControls(ch)) };
}

export function mapError(failure: string): MappedError {
  return mapShown(mapErrorIn, failure);
}

export function mapScanFileError(failure: string): MappedError {
  return mapShown(mapScanFileErrorIn, failure);
}
