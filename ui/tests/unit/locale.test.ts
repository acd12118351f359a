import { describe, expect, it } from 'vitest';
import { mapError, texts } from '../../src/texts/locale';

describe('a failure as the page shows it', () => {
  it.each([
    // Blanks and line breaks still tell where the code stands, and show as codes.
    ['IPC Error: task Error:\t BUSY', texts.errBusy],
    ['task failed\nError: BUSY', 'task failed\u27E8LF\u27E9Error: BUSY'],
    ['\uFEFF NOT_FOUND', texts.errNotFound],
    // A name quoted by the host cannot disguise itself.
    ['cannot show evil\u202Egpj.exe', 'cannot show evil\u27E8RLO\u27E9gpj.exe'],
    ['BAD_SCAN_FILE: line 2: bad name "x.exe\n\nphoto.jpg"', texts.errBadScanFile('line 2: bad name "x.exe\u27E8LF\u27E9\u27E8LF\u27E9photo.jpg"')],
    ['BAD_SCAN_FILE: line 4: two entries named "a\u2067b"', texts.errBadScanFile('line 4: two entries named "a\u27E8RLI\u27E9b"')],
    ['HRESULT:0x80004005\u202E', texts.errUnknown('0x80004005\u27E8RLO\u27E9')],
    // The page's own isolation of a right-to-left mount point stays.
    ['MOUNT_INSIDE:/d/\u05E9\u202E', texts.errMountInside('\u2068/d/\u2068\u05E9\u27E8RLO\u27E9\u2069\u2069')],
  ])('%j', (failure, shown) => {
    expect(mapError(failure).text).toBe(shown);
  });
});
