import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  crumbLabel,
  crumbTrail,
  driveIndexFor,
  driveShortName,
  isDriveRoot,
  parentFolder,
  platformPathStyle,
  type PathStyle,
} from '../../src/model/paths';
import type { DriveInfo } from '../../src/contract/protocol';
import { wire } from '../fixtures/views';

const drive = (path: string, label = ''): DriveInfo => ({ path: wire(path), label, total: 1, free: 0, removable: false });

const WIN_DRIVES = [drive('C:\\', 'System'), drive('D:\\', 'Data'), drive('E:\\')];
const POSIX_DRIVES = [drive('/'), drive('/boot', 'boot'), drive('/home', 'Home'), drive('/media/ann/USB STICK')];

describe('driveIndexFor', () => {
  it.each<[PathStyle, DriveInfo[], string, number]>([
    ['windows', WIN_DRIVES, 'C:\\', 0],
    ['windows', WIN_DRIVES, 'd:\\photos', 1],
    ['windows', WIN_DRIVES, 'E:\\x', 2],
    ['windows', WIN_DRIVES, '\\\\server\\share\\x', -1],
    ['windows', WIN_DRIVES, 'F:\\', -1],
    // The deepest mount point wins; "/" would otherwise claim every path.
    ['posix', POSIX_DRIVES, '/', 0],
    ['posix', POSIX_DRIVES, '/usr/lib', 0],
    ['posix', POSIX_DRIVES, '/home', 2],
    ['posix', POSIX_DRIVES, '/home/ann/Videos', 2],
    // Whole components only, and names are case-sensitive.
    ['posix', POSIX_DRIVES, '/homework', 0],
    ['posix', POSIX_DRIVES, '/Home/ann', 0],
    ['posix', POSIX_DRIVES, '/media/ann/USB STICK/DCIM', 3],
    ['posix', [drive('/home')], '/srv', -1],
  ])('%s: %s in %s', (style, drives, path, expected) => {
    expect(driveIndexFor(drives, path, style)).toBe(expected);
  });
});

describe('isDriveRoot', () => {
  it.each<[PathStyle, string, DriveInfo | null, boolean]>([
    ['windows', 'C:', null, true],
    ['windows', 'C:\\', null, true],
    ['windows', 'z:\\', null, true],
    ['windows', 'C:\\\\', null, false],
    ['windows', 'C:\\Users', null, false],
    ['windows', '1:\\', null, false],
    ['windows', '\\\\server\\share', null, false],
    ['posix', '/', null, true],
    ['posix', '/home', drive('/home'), true],
    ['posix', '/home', null, false],
    ['posix', '/home/ann', drive('/home'), false],
  ])('%s: %s', (style, path, d, expected) => {
    expect(isDriveRoot(path, style, d)).toBe(expected);
  });
});

describe('crumbLabel', () => {
  it.each<[PathStyle, string, string, DriveInfo | null, string]>([
    ['windows', 'C:\\', 'C:\\', drive('C:\\', 'System'), 'System (C:)'],
    // An empty label is used as it is.
    ['windows', 'E:\\', 'E:\\', drive('E:\\'), ' (E:)'],
    // Not the scan root, or not a drive root: the last segment.
    ['windows', 'C:\\', 'C:\\Users', drive('C:\\', 'System'), 'C:'],
    ['windows', 'D:\\Photos', 'D:\\Photos', drive('D:\\', 'Data'), 'Photos'],
    ['windows', 'D:\\Photos\\2020\\', 'D:\\Photos', drive('D:\\', 'Data'), '2020'],
    ['windows', '\\\\server\\share\\docs', '\\\\server\\share\\docs', null, 'docs'],
    ['windows', 'C:\\', 'C:\\', null, 'C:'],
    ['posix', '/home', '/home', drive('/home', 'Home'), 'Home (/home)'],
    ['posix', '/home', '/home', drive('/home'), '/home'],
    ['posix', '/', '/', drive('/'), '/'],
    ['posix', '/', '/', drive('/', 'root'), 'root (/)'],
    ['posix', '/home/ann', '/home/ann', drive('/home', 'Home'), 'ann'],
    ['posix', '/home/ann/My <b>Files', '/home/ann', drive('/home', 'Home'), 'My <b>Files'],
    // A control in a label or a name is shown as its code, never obeyed.
    ['windows', 'C:\\', 'C:\\', drive('C:\\', 'Sys\u202Emet'), 'Sys\u27E8RLO\u27E9met (C:)'],
    ['posix', '/home', '/home', drive('/home', 'Ho\u2067me'), 'Ho\u27E8RLI\u27E9me (/home)'],
    ['posix', '/home/ann/evil\u202Egpj.exe', '/home/ann', drive('/home', 'Home'), 'evil\u27E8RLO\u27E9gpj.exe'],
  ])('%s: %s (root %s)', (style, path, root, d, expected) => {
    expect(crumbLabel(path, root, d, style)).toBe(expected);
  });
});

describe('crumbTrail', () => {
  it.each<[PathStyle, string, string, DriveInfo | null, [string, string][]]>([
    ['windows', 'D:\\Photos', 'D:\\Photos\\2020\\May', drive('D:\\', 'Data'), [
      ['Photos', 'D:\\Photos'], ['2020', 'D:\\Photos\\2020'], ['May', 'D:\\Photos\\2020\\May'],
    ]],
    ['windows', 'C:\\', 'C:\\Users\\ann', drive('C:\\', 'System'), [
      ['System (C:)', 'C:\\'], ['Users', 'C:\\Users'], ['ann', 'C:\\Users\\ann'],
    ]],
    ['posix', '/', '/usr/lib', drive('/'), [['/', '/'], ['usr', '/usr'], ['lib', '/usr/lib']]],
    ['posix', '/home', '/home/ann/Videos', drive('/home', 'Home'), [
      ['Home (/home)', '/home'], ['ann', '/home/ann'], ['Videos', '/home/ann/Videos'],
    ]],
    ['posix', '/srv/data/', '/srv/data/x', null, [['data', '/srv/data/'], ['x', '/srv/data/x']]],
    ['posix', '/srv', '/srv', null, [['srv', '/srv']]],
    // Shown with its code, each crumb still leads to the folder itself.
    ['posix', '/srv', '/srv/in\u202Eside/x', null, [
      ['srv', '/srv'], ['in\u27E8RLO\u27E9side', '/srv/in\u202Eside'], ['x', '/srv/in\u202Eside/x'],
    ]],
  ])('%s: %s to %s', (style, root, current, d, expected) => {
    expect(crumbTrail(root, current, d, style).map((c) => [c.label, c.path])).toEqual(expected);
  });
});

describe('parentFolder', () => {
  it.each<[PathStyle, string, string, string | null]>([
    ['windows', 'D:\\Photos\\2020', 'D:\\Photos', 'D:\\Photos'],
    ['windows', 'D:\\Photos\\2020\\May', 'D:\\Photos', 'D:\\Photos\\2020'],
    ['windows', 'd:\\photos', 'D:\\Photos', null],
    ['windows', 'C:\\Users', 'C:\\', 'C:\\'],
    ['windows', 'C:\\', 'C:\\', null],
    ['windows', '', 'C:\\', null],
    ['windows', '\\\\srv\\share\\a\\b', '\\\\srv\\share\\a', '\\\\srv\\share\\a'],
    ['posix', '/home/ann/Videos', '/home/ann', '/home/ann'],
    ['posix', '/home/ann', '/home/ann', null],
    // Names differing only in case are different folders on POSIX.
    ['posix', '/home/Ann', '/home/ann', '/home/ann'],
    ['posix', '/usr', '/', '/'],
    ['posix', '/usr/lib', '/', '/usr'],
    ['posix', '/', '/', null],
    // Never above the scan root, even with a trailing separator on it.
    ['posix', '/srv/data/x', '/srv/data/', '/srv/data/'],
    ['posix', '/home/x', '/home', '/home'],
  ])('%s: up from %s (root %s)', (style, current, root, expected) => {
    expect(parentFolder(current, root, style)).toBe(expected);
  });
});

it('driveShortName drops the first backslash on Windows only', () => {
  expect(driveShortName(drive('C:\\'), 'windows')).toBe('C:');
  expect(driveShortName(drive('/media/usb'), 'posix')).toBe('/media/usb');
});

describe('platformPathStyle', () => {
  afterEach(() => vi.unstubAllGlobals());
  const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0';
  const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/140.0';
  const TOKEN = 'c'.repeat(64);
  const stored = (paths: string) => JSON.stringify({ token: TOKEN, paths });
  // A browser reaching quillmoor-serve through a tunnel may run on another
  // system: the form the server stored wins over the browser's own. Cookies,
  // which any program on another port can plant, have no say.
  it.each<[stored: string | null, cookie: string, userAgent: string, style: PathStyle]>([
    [null, '', WINDOWS_UA, 'windows'],
    [null, '', LINUX_UA, 'posix'],
    [stored('windows'), '', LINUX_UA, 'windows'],
    [stored('posix'), '', WINDOWS_UA, 'posix'],
    [stored('vms'), '', WINDOWS_UA, 'windows'],
    [null, 'quillmoor-road=http; quillmoor-paths=windows', LINUX_UA, 'posix'],
    [stored('posix'), 'quillmoor-paths=windows', LINUX_UA, 'posix'],
    [null, 'quillmoor-paths=posix; quillmoor-road=http', WINDOWS_UA, 'windows'],
  ])('stored %j, cookie %j, %s', (value, cookie, userAgent, style) => {
    vi.stubGlobal('window', {});
    vi.stubGlobal('location', { hash: '', pathname: '/', search: '' });
    vi.stubGlobal('localStorage', { getItem: () => value, setItem: () => {} });
    vi.stubGlobal('document', { cookie });
    vi.stubGlobal('navigator', { userAgent, platform: '' });
    expect(platformPathStyle()).toBe(style);
  });

  it('takes the browser\'s own form where no browser globals exist', () => {
    vi.stubGlobal('navigator', { userAgent: WINDOWS_UA, platform: '' });
    expect(platformPathStyle()).toBe('windows');
  });
});
