// File-type categories of the list panel: which glyph and colour a row gets.

import { CATEGORY_ICONS } from '../dom/icons';

const EXTENSIONS: Readonly<Record<string, string>> = {
  video: 'mp4 mkv mov avi webm m4v wmv flv mpg mpeg braw r3d',
  audio: 'mp3 wav flac aac ogg m4a wma aiff mid',
  image: 'jpg jpeg png gif webp heic bmp tif tiff svg ico raw cr2 cr3 arw nef dng psd ai',
  archive: 'zip rar 7z tar gz bz2 xz cab iso pkg',
  doc: 'pdf doc docx txt rtf odt md csv xls xlsx ods ppt pptx odp epub',
  app: 'exe msi appx dll sys bin dat pak cache log tmp',
  code: 'js ts tsx jsx py rs go java c cpp h hpp cs json xml html css scss sh ps1 yml yaml toml sql',
  disk: 'vhd vhdx vmdk vdi img wim esd qcow2',
  font: 'ttf otf woff woff2',
};

/** Lower-case extension to category key. */
const EXTENSION_CATEGORIES: ReadonlyMap<string, string> = new Map(
  Object.entries(EXTENSIONS).flatMap(([category, list]) => list.split(' ').map((ext) => [ext, category] as const)),
);

export const CATEGORY_COLORS: Readonly<Record<string, string>> = {
  folder: '#5aa9f0',
  video: '#a481e0',
  audio: '#e07fae',
  image: '#4ec3b8',
  archive: '#e0b35c',
  doc: '#7fa6de',
  app: '#98a3b2',
  code: '#93cf74',
  disk: '#8590d8',
  font: '#dd9d73',
  file: '#9aa5b2',
  rest: '#78828e',
};

/**
 * The category of an item. A name whose only dot is its first character
 * (".bashrc") has no extension.
 */
export function fileCategory(name: string, isDir: boolean, isMerged: boolean): string {
  if (isMerged) return 'rest';
  if (isDir) return 'folder';
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'file';
  return EXTENSION_CATEGORIES.get(name.slice(dot + 1).toLowerCase()) ?? 'file';
}

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export function categoryColor(category: string): string {
  return own(CATEGORY_COLORS, category) ?? CATEGORY_COLORS.file!;
}

/** Glyph markup of a category (a constant of icons.ts); unknown keys get the plain file. */
export function categoryIcon(category: string): string {
  return own(CATEGORY_ICONS, category) ?? CATEGORY_ICONS.file!;
}
