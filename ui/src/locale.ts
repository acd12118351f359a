// The page language, chosen once when the script starts, and everything that
// follows from it. A change of the system language shows after a reload only.

import { makeCountFormatter } from './format';
import { mapErrorIn, type MappedError } from './errors';
import { languageFor, SHARE_SUFFIX, tableFor, type PageLanguage, type TextTable } from './texts';

function reportedLanguage(): string {
  return typeof navigator === 'undefined' ? '' : navigator.language;
}

export const pageLanguage: PageLanguage = languageFor(reportedLanguage());

/** The active table. */
export const texts: TextTable = tableFor(pageLanguage);

/** Suffix of the share in the chart's tooltip. */
export const shareSuffix: string = SHARE_SUFFIX[pageLanguage];

export const formatCount: (n: number) => string = makeCountFormatter(pageLanguage);

export function mapError(failure: string): MappedError {
  return mapErrorIn(texts, failure);
}
