// The page's glyphs: small SVG drawings on a 24-unit square, filled with the
// current colour (details cut out in translucent black) or, for the outline
// glyphs of buttons, stroked with it. They are constants of this module and
// the only markup the page builds from text; names and paths never go
// through here.

const svg = (size: number, body: string, extra = ''): string =>
  `<svg viewBox="0 0 24 24" width="${size}" height="${size}" aria-hidden="true" focusable="false"${extra}>${body}</svg>`;

const CUT = 'fill="#000" fill-opacity=".4"';
const outline = (body: string, size = 18): string =>
  svg(size, body, ' fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"');

/** Three stacked disk slices. */
export const DISK_ICON = svg(
  22,
  `<g fill="currentColor"><rect x="3" y="3" width="18" height="5.2" rx="2"/><rect x="3" y="9.4" width="18" height="5.2" rx="2"/><rect x="3" y="15.8" width="18" height="5.2" rx="2"/></g>` +
    `<g ${CUT}><circle cx="17.2" cy="5.6" r="1"/><circle cx="17.2" cy="12" r="1"/><circle cx="17.2" cy="18.4" r="1"/></g>`,
);

/** A plug above a rounded body with a dark slot. */
export const REMOVABLE_ICON = svg(
  22,
  `<g fill="currentColor"><rect x="8" y="2" width="8" height="6" rx="1.2"/><rect x="5" y="7.5" width="14" height="14.5" rx="3.5"/></g>` +
    `<g ${CUT}><rect x="9.6" y="3.6" width="1.6" height="2.4" rx=".4"/><rect x="12.8" y="3.6" width="1.6" height="2.4" rx=".4"/><rect x="9" y="12" width="6" height="5.5" rx="1.4"/></g>`,
);

/** A folder outline. */
export const REVEAL_ICON = outline('<path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2.2h7a2 2 0 0 1 2 2v7.8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>');

/** A bin outline. */
export const BIN_ICON = outline('<path d="M4.5 7h15M9.5 7V4.8h5V7M6.5 7l1 12.2a1.8 1.8 0 0 0 1.8 1.6h5.4a1.8 1.8 0 0 0 1.8-1.6l1-12.2M10.3 11v5.8M13.7 11v5.8"/>');

export const CHEVRON_LEFT = outline('<path d="M14.5 5.5 8 12l6.5 6.5"/>', 20);
export const WIN_MIN = outline('<path d="M6.5 12h11"/>', 16);
export const WIN_MAX = outline('<rect x="6.5" y="6.5" width="11" height="11" rx="3"/>', 16);
export const WIN_CLOSE = outline('<path d="m7 7 10 10M17 7 7 17"/>', 16);

const cut = (body: string) => `<g ${CUT}>${body}</g>`;
const icon = (fill: string, details = '') => svg(20, `<g fill="currentColor">${fill}</g>${details ? cut(details) : ''}`);

/** One glyph per file category. */
export const CATEGORY_ICONS: Readonly<Record<string, string>> = {
  folder: icon('<path d="M2.5 6.5a2 2 0 0 1 2-2h5l2.2 2.3h7.8a2 2 0 0 1 2 2v9.7a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2z"/>', '<rect x="2.5" y="8.6" width="19" height="1.2"/>'),
  video: icon('<rect x="2.5" y="4.5" width="19" height="15" rx="3.5"/>', '<path d="M10 8.6v6.8l5.6-3.4z"/>'),
  audio: icon('<path d="M9 5.6 19 3.5v12.2a3 3 0 1 1-2-2.8V7.6l-6 1.3v8.8a3 3 0 1 1-2-2.8z"/>'),
  image: icon('<rect x="2.5" y="4" width="19" height="16" rx="3"/>', '<circle cx="8.3" cy="9.2" r="2"/><path d="m4.5 18 5.2-5.6 3.3 3.3 2.7-2.7 3.8 5z"/>'),
  archive: icon('<rect x="2.5" y="3.5" width="19" height="5" rx="1.5"/><rect x="4" y="9.5" width="16" height="11" rx="2"/>', '<rect x="10" y="11.5" width="4" height="3" rx="1"/><rect x="2.5" y="8.2" width="19" height="0.9"/>'),
  doc: icon('<path d="M6 2.5h8l5 5V20a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 20V4A1.5 1.5 0 0 1 6 2.5z"/>', '<path d="M14 2.5v5h5z"/><rect x="8" y="12" width="8" height="1.4" rx=".7"/><rect x="8" y="15.5" width="6" height="1.4" rx=".7"/>'),
  app: icon('<rect x="2.5" y="4" width="19" height="16" rx="3"/>', '<rect x="2.5" y="8" width="19" height="1.3"/><circle cx="5.6" cy="6" r=".9"/><circle cx="8.4" cy="6" r=".9"/>'),
  code: icon('<rect x="2.5" y="4" width="19" height="16" rx="3"/>', '<path d="M9.6 8.5 6 12l3.6 3.5 1-1L8 12l2.6-2.5zM14.4 8.5 18 12l-3.6 3.5-1-1L16 12l-2.6-2.5z"/>'),
  disk: `<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false"><g fill="currentColor"><rect x="3" y="3" width="18" height="5.2" rx="2"/><rect x="3" y="9.4" width="18" height="5.2" rx="2" fill-opacity=".7"/><rect x="3" y="15.8" width="18" height="5.2" rx="2" fill-opacity=".45"/></g>${cut('<circle cx="17.2" cy="5.6" r="1"/>')}</svg>`,
  font: icon('<path fill-rule="evenodd" d="M10.2 3.5h3.6L20 20.5h-3.6l-1.5-4.3H9.1l-1.5 4.3H4zM10.2 13.2h3.6L12 7.8z"/>'),
  file: icon('<path d="M6 2.5h8l5 5V20a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 20V4A1.5 1.5 0 0 1 6 2.5z"/>', '<path d="M14 2.5v5h5z"/>'),
  rest: icon('<circle cx="5.5" cy="12" r="2.2"/><circle cx="12" cy="12" r="2.2"/><circle cx="18.5" cy="12" r="2.2"/>'),
};

/**
 * A glyph as a DOM node. Only the constants above come here, so parsing them
 * as markup is safe.
 */
export function glyph(markup: string): Element {
  const t = document.createElement('template');
  t.innerHTML = markup;
  return t.content.firstElementChild ?? document.createElement('span');
}
