// Fills the static markup's placeholders from the active table.

import { pageLanguage, texts } from './locale';
import { entryOf, type PageLanguage, type TextTable } from './texts';

/**
 * Every element with `data-i18n` gets the fixed text of that key, as its content
 * or, when `data-i18n-attr` names attributes, in those attributes only.
 * Templates and unknown keys leave the element as the markup wrote it.
 */
export function applyTextsTo(root: Document, table: TextTable, lang: PageLanguage): void {
  for (const el of root.querySelectorAll<HTMLElement>('[data-i18n]')) {
    const entry = entryOf(table, el.getAttribute('data-i18n') ?? '');
    if (typeof entry !== 'string') continue;
    const attrs = el.getAttribute('data-i18n-attr');
    if (attrs !== null) {
      for (const name of attrs.split(',')) {
        const attr = name.trim();
        if (attr) el.setAttribute(attr, entry);
      }
    } else {
      el.textContent = entry;
    }
  }
  root.documentElement.setAttribute('lang', lang);
}

export function applyTexts(): void {
  applyTextsTo(document, texts, pageLanguage);
}
