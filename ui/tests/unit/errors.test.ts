import { describe, expect, it } from 'vitest';
import { mapErrorIn, mapScanFileErrorIn } from '../../src/texts/errors';
import { EN, RU } from '../../src/texts/texts';

describe('mapError', () => {
  it.each([
    ['ACCESS_DENIED', 'no permission to delete', true],
    ['BUSY', 'the file is used by another program', true],
    ['  BUSY  ', 'the file is used by another program', true],
    ['NOT_FOUND', 'path not found - rescan', false],
    ['Error: NOT_FOUND', 'path not found - rescan', false],
    ['CANCELLED', 'Deletion cancelled', false],
    ['NOT_SCANNED', 'The drive has not been scanned yet', false],
    ['NO_NODE', 'Folder is missing from the scan results', false],
    ['HRESULT:0x8027000F', 'Could not delete (0x8027000F)', false],
    ['HRESULT:0x00000000', 'Could not delete (0x00000000)', false],
    ['TRASH_UNAVAILABLE', 'this volume has no usable Trash - nothing was deleted', false],
    ['RECYCLE_UNAVAILABLE', 'this drive has no usable Recycle Bin - nothing was deleted', false],
    ['NAME_TOO_LONG', 'the name is too long for the Trash - nothing was deleted', false],
    ['INVALID_PATH', 'the path is not valid - nothing was changed', false],
    ['MOUNT_INSIDE:/home/ann/mnt', 'another file system is mounted inside it at /home/ann/mnt - nothing was deleted', false],
    ['ELEVATE_DECLINED', 'ELEVATE_DECLINED', false],
    ['IMPORTED_SCAN', 'the files are on another computer - nothing was changed', false],
    ['CHANGED', 'the item is no longer what was scanned - nothing was changed, rescan', false],
    ['OUTSIDE_SCAN', 'the item is not part of the current scan - nothing was changed', false],
    ['OUT_OF_MEMORY', 'not enough memory - nothing was changed', false],
    ['BAD_SCAN_FILE: line 3, column 14: expected a folder entry', 'This is not a readable scan file: line 3, column 14: expected a folder entry', false],
    // Gone for good: the user must not take it for a move to the Recycle Bin.
    ['DELETED_PERMANENTLY', 'Windows deleted the item permanently instead of moving it to the Recycle Bin - it cannot be restored from there', false],
    ['NAME_UNREACHABLE', 'Windows reads this name as another item or a device (a name ending in a dot or a space, or one like CON or NUL) - nothing was changed', false],
    ['ELEVATE_FAILED:101', 'The administrator copy did not start (exit status 101) - this window stays open', false],
    ['ELEVATE_FAILED:3221225477', 'The administrator copy did not start (exit status 3221225477) - this window stays open', false],
    ['ELEVATE_FAILED:', 'The administrator copy did not start - this window stays open', false],
    ['ELEVATE_FAILED:Access is denied.', 'The administrator copy did not start - this window stays open', false],
    // Only the last "Error:" of the first line is cut, with the blanks after it.
    ['IPC Error: task Error:\t BUSY', 'the file is used by another program', true],
    ['Error:ACCESS_DENIED', 'no permission to delete', true],
    // A mark on a later line is detail, not a prefix: the text is used whole.
    ['task failed\nError: BUSY', 'task failed\nError: BUSY', false],
    ['  \nError: BUSY  ', 'Error: BUSY', false],
    // Codes compare case-sensitively and by prefix.
    ['busy', 'busy', false],
    ['BUSY: sharing violation', 'the file is used by another program', true],
    ['missing field `path` for command reveal', 'missing field `path` for command reveal', false],
    ['', '', false],
    // The browser road's own refusal, not a code of the core's.
    ['bridge: refused', "Open the address the Quillmoor server printed: it carries this run's key", false],
    ['bridge: refused by a proxy', 'bridge: refused by a proxy', false],
  ])('%j', (failure, text, canElevate) => {
    expect(mapErrorIn(EN, failure)).toEqual({ text, canElevate });
  });

  it.each([
    // The mount point arrives as a wire path and is named as the user reads it.
    ['MOUNT_INSIDE:/data/\u{10FFFF}x', '/data/\uFFFDx'],
    // A name that could reorder the sentence is isolated on its own.
    ['MOUNT_INSIDE:/data/\u05E9\u05DC\u05D5\u05DD', '\u2068/data/\u2068\u05E9\u05DC\u05D5\u05DD\u2069\u2069'],
    // A control inside a name is shown, not obeyed.
    ['MOUNT_INSIDE:/data/evil\u202Ex', '/data/evil\u27E8RLO\u27E9x'],
  ])('names the mount point of %j for display', (failure, shown) => {
    expect(mapErrorIn(EN, failure).text).toBe(`another file system is mounted inside it at ${shown} - nothing was deleted`);
  });

  it('names a Windows mount point with its own separators', () => {
    expect(mapErrorIn(RU, 'MOUNT_INSIDE:D:\\Data\\\u05E9\u05DC\u05D5\u05DD\u202Ex', 'windows').text).toBe(
      'внутри смонтирована другая файловая система (\u2068D:\\Data\\\u2068\u05E9\u05DC\u05D5\u05DD\u27E8RLO\u27E9x\u2069\u2069) - ничего не удалено',
    );
  });

  it('speaks the page language', () => {
    expect(mapErrorIn(RU, 'ACCESS_DENIED')).toEqual({ text: 'нет прав на удаление', canElevate: true });
    expect(mapErrorIn(RU, 'HRESULT:0x80004005')).toEqual({ text: 'Не удалось удалить (0x80004005)', canElevate: false });
    expect(mapErrorIn(RU, 'TRASH_UNAVAILABLE').text).toBe('на этом томе нет доступной корзины - ничего не удалено');
    expect(mapErrorIn(RU, 'CHANGED')).toEqual({
      text: 'объект изменился после сканирования - ничего не изменено, пересканируйте',
      canElevate: false,
    });
    expect(mapErrorIn(RU, 'OUTSIDE_SCAN').text).toBe('объект не входит в текущее сканирование - ничего не изменено');
    expect(mapErrorIn(RU, 'bridge: refused').text).toBe('Откройте адрес, который напечатал сервер Quillmoor: в нём ключ этого запуска');
    expect(mapErrorIn(RU, 'DELETED_PERMANENTLY').text).toBe(
      'Windows удалила объект безвозвратно, а не переместила в корзину - восстановить его из корзины нельзя',
    );
    expect(mapErrorIn(RU, 'NAME_UNREACHABLE').text).toBe(
      'Windows принимает это имя за другой объект или устройство (имя с точкой или пробелом на конце или вроде CON или NUL) - ничего не изменено',
    );
    expect(mapErrorIn(RU, 'ELEVATE_FAILED:101').text).toBe(
      'копия с правами администратора не запустилась (код завершения 101) - это окно остаётся открытым',
    );
    expect(mapErrorIn(RU, 'ELEVATE_FAILED:').text).toBe('копия с правами администратора не запустилась - это окно остаётся открытым');
    expect(mapErrorIn(RU, 'RECYCLE_UNAVAILABLE')).toEqual({
      text: 'на этом диске нет доступной корзины - ничего не удалено',
      canElevate: false,
    });
  });
});

describe('mapScanFileError', () => {
  // Reading a file: missing or locked is about the picked file, and restarting
  // elevated is never offered; every other code reads as it does elsewhere.
  it.each([
    ['NOT_FOUND', 'The scan file was not found', 'Файл сканирования не найден'],
    ['ACCESS_DENIED', 'No permission to read the scan file', 'Нет прав на чтение файла сканирования'],
    ['BAD_SCAN_FILE: byte 812: unexpected end of data', 'This is not a readable scan file: byte 812: unexpected end of data', 'Файл сканирования не читается: byte 812: unexpected end of data'],
    ['Error: BAD_SCAN_FILE:gzip: bad header', 'This is not a readable scan file: gzip: bad header', 'Файл сканирования не читается: gzip: bad header'],
    ['NOT_A_FILE', 'This is not a file: pick a scan file, not a folder or a device', 'Это не файл: выберите файл сканирования, а не папку или устройство'],
    ['BUSY', 'the file is used by another program', 'файл занят другой программой'],
    ['something odd', 'something odd', 'something odd'],
  ])('%j', (failure, en, ru) => {
    expect(mapScanFileErrorIn(EN, failure)).toEqual({ text: en, canElevate: failure === 'BUSY' });
    expect(mapScanFileErrorIn(RU, failure).text).toBe(ru);
  });
});
