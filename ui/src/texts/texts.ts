// The page's texts in its two languages. Everything the user reads comes from
// here except names, paths, numbers, units and the brand mark.

export type PageLanguage = 'en' | 'ru';

/** A template parameter: already formatted text, or a number written as plain decimal. */
export type TextArg = string | number;

/**
 * One language's texts by key. A plain string is a fixed text; a function is a
 * template whose parameters are filled in the order they are declared.
 */
export interface TextTable {
  backToDrives: string;
  pickFolder: string;
  /** The in-page folder field (in a browser): its label and its button. */
  folderPath: string;
  scanFolder: string;
  rescan: string;
  minimize: string;
  maximize: string;
  close: string;
  drivesTitle: string;
  drivesLead: string;
  stop: string;
  hint: string;
  levelUp: string;
  used: string;
  free: string;
  freeOf: (free: TextArg, total: TextArg) => string;
  driveFree: (drive: TextArg) => string;
  localDisk: string;
  removable: string;
  counts: (files: TextArg, folders: TextArg) => string;
  scanned: (size: TextArg, seconds: TextArg) => string;
  emptyFolder: string;
  revealInExplorer: string;
  moveToBin: string;
  deleting: string;
  binned: (name: TextArg, size: TextArg) => string;
  freedBadge: (size: TextArg) => string;
  freedTitle: string;
  confirmTitle: string;
  deletedTitle: string;
  confirmBody: (name: TextArg, size: TextArg) => string;
  confirmOk: string;
  confirmCancel: string;
  elevateTitle: string;
  elevateBody: (reason: TextArg) => string;
  elevateOk: string;
  smallerObjects: (count: TextArg) => string;
  errAccess: string;
  errBusy: string;
  errNotFound: string;
  errCancelled: string;
  errUnknown: (detail: TextArg) => string;
  errNotScanned: string;
  errNoNode: string;
  // Codes only some builds produce (see errors.ts for the code list).
  errTrashUnavailable: string;
  errMountInside: (mount: TextArg) => string;
  errNameTooLong: string;
  errInvalidPath: string;
  errRecycleUnavailable: string;
  /** Added to the scan's message when some folders could not be opened or listed. */
  unreadable: (count: TextArg) => string;
  /** Added when some folders' file system could not say how much disk space their files take. */
  diskEstimated: (count: TextArg) => string;
  /** Added when some files are online-only placeholders, which the scan never downloads. */
  placeholders: (count: TextArg) => string;
  /** Added when the scan read the NTFS volume's master file table instead of walking its folders. */
  fastScan: string;
  /** Row that loads the next page of the items a merged entry holds. */
  showMore: (count: TextArg) => string;
  /** Label of the row that leaves the merged entry's items for the folder's list. */
  backToList: string;
  /** The switch between the two measures of sizes: its name and its two choices. */
  measureLabel: string;
  measureSize: string;
  measureDisk: string;
  /** Opening a result saved by a terminal disk tool: the action, its picker and its path field. */
  openScanFile: string;
  scanFilePath: string;
  openFile: string;
  scanFiles: string;
  allFiles: string;
  /** The message after a scan file was read, in place of the scan's. */
  openedScan: (size: TextArg) => string;
  /** Shown on the result of a scan file, where its items cannot be moved, shown or scanned again. */
  importedNote: string;
  errBadScanFile: (reason: TextArg) => string;
  errScanFileNotFound: string;
  errScanFileAccess: string;
  errImported: string;
  errChanged: string;
  errOutsideScan: string;
  errNoDesktop: string;
  errScanFileNotAFile: string;
  errOutOfMemory: string;
  /** quillmoor-serve refused the tab's key: one from an earlier run, or none. */
  errServedKey: string;
  /** Windows removed the item outright: it is gone, not in the Recycle Bin. */
  errDeletedPermanently: string;
  /** A name Windows resolves to another item or a device: nothing was acted on. */
  errNameUnreachable: string;
  /** The administrator copy did not start; without and with its exit status. */
  errElevateFailed: string;
  errElevateFailedStatus: (status: TextArg) => string;
}

export type TextKey = keyof TextTable;

/** Keys whose entry is a fixed text (as opposed to a template). */
export type PlainTextKey = { [K in TextKey]: TextTable[K] extends string ? K : never }[TextKey];

export const EN: TextTable = {
  backToDrives: 'Back to drives',
  pickFolder: 'Choose folder',
  folderPath: 'Folder path',
  scanFolder: 'Scan',
  rescan: 'Rescan',
  minimize: 'Minimize',
  maximize: 'Maximize',
  close: 'Close',
  drivesTitle: 'Drives',
  drivesLead: 'Pick a drive - Quillmoor shows what is eating the space.',
  stop: 'Stop',
  hint: 'Click a sector to go deeper. Click the centre to go back.',
  levelUp: 'Up one level',
  used: 'Used',
  free: 'Free',
  freeOf: (free, total) => `${free} of ${total}`,
  driveFree: (drive) => `${drive} free`,
  localDisk: 'Local Disk',
  removable: 'Removable',
  counts: (files, folders) => `${files} files - ${folders} folders`,
  scanned: (size, seconds) => `Scanned ${size} in ${seconds} s`,
  emptyFolder: 'Nothing here - no nested objects.',
  revealInExplorer: 'Show in Explorer',
  moveToBin: 'Move to Recycle Bin',
  deleting: 'Deleting\u2026',
  binned: (name, size) => `To Recycle Bin: ${name} - ${size}`,
  freedBadge: (size) => `+${size} this session`,
  freedTitle: 'Freed during this session',
  confirmTitle: 'Move to Recycle Bin?',
  deletedTitle: 'Deleted permanently',
  confirmBody: (name, size) => `${name} - ${size}. The object goes to the Recycle Bin.`,
  confirmOk: 'Delete',
  confirmCancel: 'Cancel',
  elevateTitle: 'Not enough rights',
  // Elevated, Windows reads an NTFS drive's own file table instead of walking
  // its folders: worth saying to whoever hesitates.
  elevateBody: (reason) =>
    `${reason}. Restart Quillmoor as administrator? As administrator, scans of NTFS drives are also much faster.`,
  elevateOk: 'Restart',
  smallerObjects: (count) => (isOne(count) ? `${count} smaller object` : `${count} smaller objects`),
  errAccess: 'no permission to delete',
  errBusy: 'the file is used by another program',
  errNotFound: 'path not found - rescan',
  errCancelled: 'Deletion cancelled',
  errUnknown: (detail) => `Could not delete (${detail})`,
  errNotScanned: 'The drive has not been scanned yet',
  errNoNode: 'Folder is missing from the scan results',
  errTrashUnavailable: 'this volume has no usable Trash - nothing was deleted',
  errMountInside: (mount) => `another file system is mounted inside it at ${mount} - nothing was deleted`,
  errNameTooLong: 'the name is too long for the Trash - nothing was deleted',
  errInvalidPath: 'the path is not valid - nothing was changed',
  errRecycleUnavailable: 'this drive has no usable Recycle Bin - nothing was deleted',
  unreadable: (count) => (isOne(count) ? `${count} folder could not be read` : `${count} folders could not be read`),
  diskEstimated: (count) => `size on disk estimated for ${count} ${isOne(count) ? 'folder' : 'folders'}`,
  placeholders: (count) =>
    isOne(count)
      ? `${count} file is online only: counted at its size, 0 on disk`
      : `${count} files are online only: counted at their size, 0 on disk`,
  fastScan: 'fast scan: read from the NTFS master file table',
  showMore: (count) => `Show ${count} more`,
  backToList: 'Back to the folder list',
  measureLabel: 'Sizes shown',
  measureSize: 'File size',
  measureDisk: 'Size on disk',
  openScanFile: 'Open scan file',
  scanFilePath: 'Scan file path',
  openFile: 'Open',
  scanFiles: 'Scan files',
  allFiles: 'All files',
  openedScan: (size) => `Opened ${size} from a scan file`,
  importedNote: 'Opened from a scan file - the files are on another computer',
  errBadScanFile: (reason) => `This is not a readable scan file: ${reason}`,
  errScanFileNotFound: 'The scan file was not found',
  errScanFileAccess: 'No permission to read the scan file',
  errImported: 'the files are on another computer - nothing was changed',
  errChanged: 'the item is no longer what was scanned - nothing was changed, rescan',
  errOutsideScan: 'the item is not part of the current scan - nothing was changed',
  errNoDesktop: 'the computer running Quillmoor has no desktop session, so it cannot show the item in a file manager',
  errScanFileNotAFile: 'This is not a file: pick a scan file, not a folder or a device',
  errOutOfMemory: 'not enough memory - nothing was changed',
  errServedKey: "Open the address the Quillmoor server printed: it carries this run's key",
  errDeletedPermanently:
    'Windows deleted the item permanently instead of moving it to the Recycle Bin - it cannot be restored from there',
  errNameUnreachable:
    'Windows reads this name as another item or a device (a name ending in a dot or a space, or one like CON or NUL) - nothing was changed',
  errElevateFailed: 'The administrator copy did not start - this window stays open',
  errElevateFailedStatus: (status) => `The administrator copy did not start (exit status ${status}) - this window stays open`,
};

/**
 * The digits of a count, which may arrive as a number or as already formatted
 * text (digit groups separated by commas or blanks).
 */
function countDigits(count: TextArg): string {
  return String(count).replace(/\D/g, '');
}

/** Whether a count is exactly one (English singular). */
function isOne(count: TextArg): boolean {
  return Number(countDigits(count) || '0') === 1;
}

/** The Russian word form for a count: one (1, 21), few (2-4, 22) or many (0, 5-20, 111). */
function russianForm(count: TextArg, one: string, few: string, many: string): string {
  // The last two digits are all the rule looks at; they fit any count length.
  const c = Number(countDigits(count).slice(-2) || '0');
  const m = c % 100;
  const d = c % 10;
  if (m >= 11 && m <= 14) return many;
  if (d === 1) return one;
  if (d >= 2 && d <= 4) return few;
  return many;
}

/** Russian noun form for "N smaller objects"; only the count's digits decide the form. */
function russianSmallerObjects(count: TextArg): string {
  return `${count} ${russianForm(count, 'мелкий объект', 'мелких объекта', 'мелких объектов')}`;
}

export const RU: TextTable = {
  backToDrives: 'К списку дисков',
  pickFolder: 'Выбрать папку',
  folderPath: 'Путь к папке',
  scanFolder: 'Сканировать',
  rescan: 'Пересканировать',
  minimize: 'Свернуть',
  maximize: 'Развернуть',
  close: 'Закрыть',
  drivesTitle: 'Диски',
  drivesLead: 'Выберите диск - Quillmoor покажет, чем занято место.',
  stop: 'Остановить',
  hint: 'Клик по сектору - внутрь. Клик по центру - назад.',
  levelUp: 'На уровень выше',
  used: 'Занято',
  free: 'Свободно',
  freeOf: (free, total) => `${free} из ${total}`,
  driveFree: (drive) => `${drive} свободно`,
  localDisk: 'Локальный диск',
  removable: 'Съёмный диск',
  // One word form for every number here, as in the English table.
  counts: (files, folders) => `${files} файлов - ${folders} папок`,
  scanned: (size, seconds) => `Просканировано ${size} за ${seconds} с`,
  emptyFolder: 'Здесь пусто - вложенных объектов нет.',
  revealInExplorer: 'Показать в проводнике',
  moveToBin: 'Удалить в корзину',
  deleting: 'Удаление\u2026',
  binned: (name, size) => `В корзину: ${name} - ${size}`,
  freedBadge: (size) => `+${size} за сессию`,
  freedTitle: 'Освобождено за текущую сессию',
  confirmTitle: 'Удалить в корзину?',
  deletedTitle: 'Удалено безвозвратно',
  confirmBody: (name, size) => `${name} - ${size}. Объект отправится в корзину.`,
  confirmOk: 'Удалить',
  confirmCancel: 'Отмена',
  elevateTitle: 'Недостаточно прав',
  elevateBody: (reason) =>
    `${reason}. Перезапустить Quillmoor с правами администратора? ` +
    'С правами администратора диски NTFS к тому же сканируются намного быстрее.',
  elevateOk: 'Перезапустить',
  smallerObjects: russianSmallerObjects,
  errAccess: 'нет прав на удаление',
  errBusy: 'файл занят другой программой',
  errNotFound: 'путь не найден - пересканируйте',
  errCancelled: 'Удаление отменено',
  errUnknown: (detail) => `Не удалось удалить (${detail})`,
  errNotScanned: 'Диск ещё не просканирован',
  errNoNode: 'Папка не найдена в результатах скана',
  errTrashUnavailable: 'на этом томе нет доступной корзины - ничего не удалено',
  errMountInside: (mount) => `внутри смонтирована другая файловая система (${mount}) - ничего не удалено`,
  errNameTooLong: 'имя слишком длинное для корзины - ничего не удалено',
  errInvalidPath: 'недопустимый путь - ничего не изменено',
  errRecycleUnavailable: 'на этом диске нет доступной корзины - ничего не удалено',
  unreadable: (count) => `не удалось прочитать ${count} ${russianForm(count, 'папку', 'папки', 'папок')}`,
  diskEstimated: (count) => `место на диске оценено для ${count} ${russianForm(count, 'папки', 'папок', 'папок')}`,
  placeholders: (count) =>
    `${count} ${russianForm(count, 'файл', 'файла', 'файлов')} только в облаке: ` +
    `${russianForm(count, 'учтён', 'учтены', 'учтены')} по размеру, 0 на диске`,
  fastScan: 'быстрое сканирование: прочитано из главной таблицы файлов NTFS',
  showMore: (count) => `Показать ещё ${count}`,
  backToList: 'Назад к списку папки',
  measureLabel: 'Показывать размер',
  measureSize: 'Размер файлов',
  measureDisk: 'Место на диске',
  openScanFile: 'Открыть файл сканирования',
  scanFilePath: 'Путь к файлу сканирования',
  openFile: 'Открыть',
  scanFiles: 'Файлы сканирования',
  allFiles: 'Все файлы',
  openedScan: (size) => `Открыто ${size} из файла сканирования`,
  importedNote: 'Открыто из файла сканирования - файлы на другом компьютере',
  errBadScanFile: (reason) => `Файл сканирования не читается: ${reason}`,
  errScanFileNotFound: 'Файл сканирования не найден',
  errScanFileAccess: 'Нет прав на чтение файла сканирования',
  errImported: 'файлы на другом компьютере - ничего не изменено',
  errChanged: 'объект изменился после сканирования - ничего не изменено, пересканируйте',
  errOutsideScan: 'объект не входит в текущее сканирование - ничего не изменено',
  errNoDesktop: 'на компьютере, где работает Quillmoor, нет рабочего стола, поэтому показать объект в файловом менеджере нельзя',
  errScanFileNotAFile: 'Это не файл: выберите файл сканирования, а не папку или устройство',
  errOutOfMemory: 'недостаточно памяти - ничего не изменено',
  errServedKey: 'Откройте адрес, который напечатал сервер Quillmoor: в нём ключ этого запуска',
  errDeletedPermanently:
    'Windows удалила объект безвозвратно, а не переместила в корзину - восстановить его из корзины нельзя',
  errNameUnreachable:
    'Windows принимает это имя за другой объект или устройство (имя с точкой или пробелом на конце или вроде CON или NUL) - ничего не изменено',
  errElevateFailed: 'копия с правами администратора не запустилась - это окно остаётся открытым',
  errElevateFailedStatus: (status) =>
    `копия с правами администратора не запустилась (код завершения ${status}) - это окно остаётся открытым`,
};

/** The system whose words the texts use for its file manager and its bin. */
export type Platform = 'windows' | 'linux';

/**
 * Keys that name a Windows facility, in the words of a Linux desktop: the
 * Trash and the file manager instead of the Recycle Bin and Explorer. Russian
 * says "корзина" on both systems, so only the file manager changes there.
 * Linux scans always walk, so its offer to restart elevated promises no
 * faster scan.
 */
const LINUX_WORDS: Readonly<Record<PageLanguage, Partial<TextTable>>> = {
  en: {
    revealInExplorer: 'Show in file manager',
    moveToBin: 'Move to Trash',
    binned: (name, size) => `To Trash: ${name} - ${size}`,
    confirmTitle: 'Move to Trash?',
    confirmBody: (name, size) => `${name} - ${size}. The object goes to the Trash.`,
    elevateBody: (reason) => `${reason}. Restart Quillmoor as administrator?`,
  },
  ru: {
    revealInExplorer: 'Показать в файловом менеджере',
    elevateBody: (reason) => `${reason}. Перезапустить Quillmoor с правами администратора?`,
  },
};

/** Suffix of the share shown in the chart's tooltip; not part of the tables. */
export const SHARE_SUFFIX: Readonly<Record<PageLanguage, string>> = {
  en: '% of this level',
  ru: '% от текущего уровня',
};

/** The page language for a language tag as the browser reports it. */
export function languageFor(tag: string | null | undefined): PageLanguage {
  return (tag ?? '').toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

/**
 * The page language for the user's preferred languages, most wanted first:
 * the first of them the page has texts for; English when none is.
 */
export function languageForList(tags: readonly (string | null | undefined)[]): PageLanguage {
  for (const tag of tags) {
    const t = (tag ?? '').toLowerCase();
    if (t.startsWith('ru')) return 'ru';
    if (t.startsWith('en')) return 'en';
  }
  return 'en';
}

const LINUX_TABLES: Readonly<Record<PageLanguage, TextTable>> = {
  en: { ...EN, ...LINUX_WORDS.en },
  ru: { ...RU, ...LINUX_WORDS.ru },
};

export function tableFor(lang: PageLanguage, platform: Platform = 'windows'): TextTable {
  if (platform === 'linux') return LINUX_TABLES[lang];
  return lang === 'ru' ? RU : EN;
}

/**
 * The entry of a table under an arbitrary key (as markup names it), or undefined.
 * Only own keys count, so names such as "toString" find nothing.
 */
export function entryOf(table: TextTable, key: string): TextTable[TextKey] | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key as TextKey] : undefined;
}
