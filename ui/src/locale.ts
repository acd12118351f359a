// The page language, chosen once when the script starts, and everything that
// follows from it. A change of the system language shows after a reload only.

import { visibleControls } from './display';
import { makeCountFormatter } from './format';
import { mapErrorIn, mapScanFileErrorIn, type MappedError } from './errors';
import { platformPathStyle } from './paths';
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

// A failure's text is the host's: beyond its code it may quote a path or a
// name from a scan file, shown as it came, so it cannot disguise itself either.
export function mapError(failure: string): MappedError {
  return mapErrorIn(texts, visibleControls(failure), platformPathStyle());
}

export function mapScanFileError(failure: string): MappedError {
  return mapScanFileErrorIn(texts, visibleControls(failure), platformPathStyle());
}
