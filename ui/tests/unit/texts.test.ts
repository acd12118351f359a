import { describe, expect, it } from 'vitest';
import { EN, RU, SHARE_SUFFIX, entryOf, languageFor, languageForList, tableFor, type TextTable } from '../../src/texts/texts';

describe('text tables', () => {
  it('have the same keys, each a text in one language exactly when a text in the other', () => {
    expect(Object.keys(RU).sort()).toEqual(Object.keys(EN).sort());
    for (const key of Object.keys(EN) as (keyof TextTable)[]) {
      expect(typeof RU[key], key).toBe(typeof EN[key]);
      if (typeof EN[key] === 'string') {
        expect(EN[key], key).not.toBe('');
        expect(RU[key], key).not.toBe('');
      }
    }
  });

  it('write dashes as a spaced hyphen-minus and the ellipsis as one character', () => {
    const all = [EN, RU].flatMap((t) =>
      Object.values(t).map((v) => (typeof v === 'string' ? v : (v as (...a: string[]) => string)('A', 'B'))),
    );
    for (const text of all) {
      expect(text).not.toMatch(/[\u2012-\u2015]/);
      expect(text).not.toContain('...');
      for (const m of text.matchAll(/-/g)) {
        expect(text.slice(m.index - 1, m.index + 2), text).toBe(' - ');
      }
    }
    expect(EN.deleting).toBe('Deleting\u2026');
    expect(RU.deleting).toBe('Удаление\u2026');
  });

  it.each([
    ['freeOf', ['12 GB', '1.00 TB'], '12 GB of 1.00 TB', '12 GB из 1.00 TB'],
    ['driveFree', ['C:'], 'C: free', 'C: свободно'],
    ['counts', ['1', '1'], '1 files - 1 folders', '1 файлов - 1 папок'],
    ['scanned', ['118 MB', '2.5'], 'Scanned 118 MB in 2.5 s', 'Просканировано 118 MB за 2.5 с'],
    ['binned', ['a.iso', '4.20 GB'], 'To Recycle Bin: a.iso - 4.20 GB', 'В корзину: a.iso - 4.20 GB'],
    ['freedBadge', ['3.00 GB'], '+3.00 GB this session', '+3.00 GB за сессию'],
    ['confirmBody', ['a.iso', '4.20 GB'], 'a.iso - 4.20 GB. The object goes to the Recycle Bin.', 'a.iso - 4.20 GB. Объект отправится в корзину.'],
    ['errUnknown', ['0x8027000F'], 'Could not delete (0x8027000F)', 'Не удалось удалить (0x8027000F)'],
    ['smallerObjects', [1], '1 smaller object', '1 мелкий объект'],
    ['smallerObjects', ['1,001'], '1,001 smaller objects', '1,001 мелкий объект'],
  ] as const)('template %s fills its parameters in order', (key, args, en, ru) => {
    const fill = (t: TextTable) => (t[key] as (...a: readonly (string | number)[]) => string)(...args);
    expect(fill(EN)).toBe(en);
    expect(fill(RU)).toBe(ru);
  });

  it.each([
    [1, 'мелкий объект'], [21, 'мелкий объект'], [101, 'мелкий объект'],
    [2, 'мелких объекта'], [4, 'мелких объекта'], [22, 'мелких объекта'], [104, 'мелких объекта'],
    [0, 'мелких объектов'], [5, 'мелких объектов'], [11, 'мелких объектов'], [12, 'мелких объектов'],
    [14, 'мелких объектов'], [111, 'мелких объектов'], [112, 'мелких объектов'], [114, 'мелких объектов'],
    [1021, 'мелкий объект'], [1_000_012, 'мелких объектов'],
  ])('Russian plural of %i smaller objects', (count, noun) => {
    expect(RU.smallerObjects(count)).toBe(`${count} ${noun}`);
  });

  it('Russian plural reads a count that arrives formatted with digit groups', () => {
    expect(RU.smallerObjects('1\u00a0021')).toBe('1\u00a0021 мелкий объект');
    expect(RU.smallerObjects('2\u00a0012')).toBe('2\u00a0012 мелких объектов');
  });

  it.each([
    ['ru', 'ru'], ['ru-RU', 'ru'], ['RU-ru', 'ru'], ['ru-UA', 'ru'],
    ['uk-UA', 'en'], ['be-BY', 'en'], ['en-GB', 'en'], ['', 'en'], ['de', 'en'], ['x-ru', 'en'],
  ])('language tag %j gives %s', (tag, lang) => {
    expect(languageFor(tag)).toBe(lang);
  });

  it.each([
    [['ru-RU', 'en-US'], 'ru'],
    [['en-US', 'ru-RU'], 'en'],
    // The first language the page has texts for decides.
    [['de-DE', 'ru'], 'ru'],
    [['uk-UA', 'de', 'en-GB', 'ru'], 'en'],
    [['fr'], 'en'],
    [[], 'en'],
  ])('preferred languages %j give %s', (tags, lang) => {
    expect(languageForList(tags)).toBe(lang);
  });

  it.each([
    [1, '1 folder could not be read', 'не удалось прочитать 1 папку'],
    [2, '2 folders could not be read', 'не удалось прочитать 2 папки'],
    [5, '5 folders could not be read', 'не удалось прочитать 5 папок'],
    [11, '11 folders could not be read', 'не удалось прочитать 11 папок'],
    [21, '21 folders could not be read', 'не удалось прочитать 21 папку'],
    ['1,234', '1,234 folders could not be read', 'не удалось прочитать 1,234 папки'],
  ])('%s unreadable folders', (count, en, ru) => {
    expect(EN.unreadable(count)).toBe(en);
    expect(RU.unreadable(count)).toBe(ru);
  });

  it.each([
    [1, 'size on disk estimated for 1 folder', 'место на диске оценено для 1 папки'],
    [3, 'size on disk estimated for 3 folders', 'место на диске оценено для 3 папок'],
    [21, 'size on disk estimated for 21 folders', 'место на диске оценено для 21 папки'],
  ])('disk space estimated in %s folders', (count, en, ru) => {
    expect(EN.diskEstimated(count)).toBe(en);
    expect(RU.diskEstimated(count)).toBe(ru);
  });

  it.each([
    [1, '1 file is online only: counted at its size, 0 on disk', '1 файл только в облаке: учтён по размеру, 0 на диске'],
    [4, '4 files are online only: counted at their size, 0 on disk', '4 файла только в облаке: учтены по размеру, 0 на диске'],
    [11, '11 files are online only: counted at their size, 0 on disk', '11 файлов только в облаке: учтены по размеру, 0 на диске'],
    [21, '21 files are online only: counted at their size, 0 on disk', '21 файл только в облаке: учтён по размеру, 0 на диске'],
  ])('%s online-only files', (count, en, ru) => {
    expect(EN.placeholders(count)).toBe(en);
    expect(RU.placeholders(count)).toBe(ru);
  });

  it.each([
    // key, arguments, Windows English, Linux English, Windows Russian, Linux Russian
    ['revealInExplorer', [], 'Show in Explorer', 'Show in file manager', 'Показать в проводнике', 'Показать в файловом менеджере'],
    ['moveToBin', [], 'Move to Recycle Bin', 'Move to Trash', 'Удалить в корзину', 'Удалить в корзину'],
    ['confirmTitle', [], 'Move to Recycle Bin?', 'Move to Trash?', 'Удалить в корзину?', 'Удалить в корзину?'],
    ['binned', ['a.iso', '1 GB'], 'To Recycle Bin: a.iso - 1 GB', 'To Trash: a.iso - 1 GB', 'В корзину: a.iso - 1 GB', 'В корзину: a.iso - 1 GB'],
    ['confirmBody', ['a.iso', '1 GB'], 'a.iso - 1 GB. The object goes to the Recycle Bin.', 'a.iso - 1 GB. The object goes to the Trash.',
      'a.iso - 1 GB. Объект отправится в корзину.', 'a.iso - 1 GB. Объект отправится в корзину.'],
    // Only Windows reads an NTFS drive's file table when elevated.
    ['elevateBody', ['no permission to delete'],
      'no permission to delete. Restart Quillmoor as administrator? As administrator, scans of NTFS drives are also much faster.',
      'no permission to delete. Restart Quillmoor as administrator?',
      'no permission to delete. Перезапустить Quillmoor с правами администратора? С правами администратора диски NTFS к тому же сканируются намного быстрее.',
      'no permission to delete. Перезапустить Quillmoor с правами администратора?'],
  ] as const)('%s names the facility of the platform', (key, args, enWin, enLinux, ruWin, ruLinux) => {
    const fill = (t: TextTable) => {
      const entry = t[key] as string | ((...a: readonly string[]) => string);
      return typeof entry === 'string' ? entry : entry(...args);
    };
    expect([fill(tableFor('en', 'windows')), fill(tableFor('en', 'linux')), fill(tableFor('ru', 'windows')), fill(tableFor('ru', 'linux'))])
      .toEqual([enWin, enLinux, ruWin, ruLinux]);
  });

  it('a Linux table has every key of the Windows one and differs only in the facility words and the faster elevated scan', () => {
    for (const lang of ['en', 'ru'] as const) {
      const win = tableFor(lang, 'windows');
      const linux = tableFor(lang, 'linux');
      expect(Object.keys(linux).sort()).toEqual(Object.keys(win).sort());
      const changed = (Object.keys(win) as (keyof TextTable)[]).filter((k) => linux[k] !== win[k]);
      expect(changed.every((k) => ['revealInExplorer', 'moveToBin', 'binned', 'confirmTitle', 'confirmBody', 'elevateBody'].includes(k)), lang).toBe(true);
    }
  });

  it('chooses the table and the tooltip suffix by language', () => {
    expect(tableFor(languageFor('ru-RU'))).toBe(RU);
    expect(tableFor(languageFor(undefined))).toBe(EN);
    expect(SHARE_SUFFIX.en).toBe('% of this level');
    expect(SHARE_SUFFIX.ru).toBe('% от текущего уровня');
  });

  it('finds entries only under their own keys', () => {
    expect(entryOf(EN, 'rescan')).toBe('Rescan');
    expect(entryOf(EN, 'toString')).toBeUndefined();
    expect(entryOf(EN, 'nope')).toBeUndefined();
  });
});
