import { describe, expect, it } from 'vitest';
import { mapErrorIn } from '../../src/errors';
import { EN, RU } from '../../src/texts';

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
    ['ELEVATE_DECLINED', 'ELEVATE_DECLINED', false],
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
  ])('%j', (failure, text, canElevate) => {
    expect(mapErrorIn(EN, failure)).toEqual({ text, canElevate });
  });

  it('speaks the page language', () => {
    expect(mapErrorIn(RU, 'ACCESS_DENIED')).toEqual({ text: 'нет прав на удаление', canElevate: true });
    expect(mapErrorIn(RU, 'HRESULT:0x80004005')).toEqual({ text: 'Не удалось удалить (0x80004005)', canElevate: false });
    expect(mapErrorIn(RU, 'TRASH_UNAVAILABLE').text).toBe('на этом томе нет доступной корзины - ничего не удалено');
  });
});
