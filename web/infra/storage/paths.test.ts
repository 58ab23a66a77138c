import { afterEach, describe, expect, it } from 'vitest';
import { currentPathSyntax, posixPaths, userDataPath, windowsPaths, type PathFunctions } from './paths';

type Case = [name: keyof PathFunctions, args: string[], posix: unknown, windows: unknown];

const cases: Case[] = [
  ['joinPath', ['/music/', 'a.mp3'], '/music/a.mp3', '/music\\a.mp3'],
  ['joinPath', ['C:\\Music\\\\', 'a.mp3'], 'C:\\Music\\\\/a.mp3', 'C:\\Music\\a.mp3'],
  ['joinPath', ['', 'a.mp3'], 'a.mp3', 'a.mp3'],
  ['joinPath', ['/', 'a'], '/a', '\\a'],
  ['isAbsolutePath', ['/a'], true, false],
  ['isAbsolutePath', ['C:\\a'], false, true],
  ['isAbsolutePath', ['c:/a'], false, true],
  ['isAbsolutePath', ['\\\\server\\share'], false, true],
  ['isAbsolutePath', ['C:a'], false, false],
  ['isAbsolutePath', ['a/b'], false, false],
  ['splitPath', ['/a/b.mp3'], { dir: '/a/', base: 'b.mp3' }, { dir: '/a/', base: 'b.mp3' }],
  ['splitPath', ['C:\\a\\b.mp3'], { dir: '', base: 'C:\\a\\b.mp3' }, { dir: 'C:\\a\\', base: 'b.mp3' }],
  ['splitPath', ['b.mp3'], { dir: '', base: 'b.mp3' }, { dir: '', base: 'b.mp3' }],
  ['dirname', ['/a.mp3'], '/', '/'],
  ['dirname', ['/x/y/a.mp3'], '/x/y', '/x/y'],
  ['dirname', ['a.mp3'], '', ''],
  ['dirname', ['C:\\a.mp3'], '', 'C:\\'],
  ['dirname', ['C:\\x\\a.mp3'], '', 'C:\\x'],
  ['basename', ['/x/Song.MP3'], 'Song.MP3', 'Song.MP3'],
  ['basename', ['C:\\x\\Song.MP3'], 'C:\\x\\Song.MP3', 'Song.MP3'],
  ['fileStem', ['/x/a.b.mp3'], 'a.b', 'a.b'],
  ['fileStem', ['/x/.hidden'], '.hidden', '.hidden'],
  ['fileStem', ['/x/noext'], 'noext', 'noext'],
  ['fileExtension', ['/x/Song.FLAC'], '.flac', '.flac'],
  ['fileExtension', ['/x/noext'], '', ''],
  ['fileExtension', ['/x.dir/noext'], '', ''],
  ['comparablePath', ['/a/b//'], '/a/b', '/a/b'],
  ['comparablePath', ['///'], '/', ''],
  ['comparablePath', [''], '', ''],
  ['comparablePath', ['C:\\Music\\'], 'C:\\Music\\', 'c:/music'],
  ['comparablePath', ['/Mixed/Case'], '/Mixed/Case', '/mixed/case'],
];

describe.each([
  ['posix', posixPaths, 2],
  ['windows', windowsPaths, 3],
] as const)('%s path functions', (_label, paths, column) => {
  it.each(cases)('%s(%j)', (...row) => {
    const [name, args] = row;
    const fn = paths[name] as (...a: string[]) => unknown;
    expect(fn(...args)).toEqual(row[column]);
  });

  it('has its separator', () => {
    expect(paths.pathSeparator).toBe(column === 2 ? '/' : '\\');
  });
});

describe('path syntax and user-data paths', () => {
  afterEach(() => {
    delete (window as unknown as { globalContext?: unknown }).globalContext;
  });

  function setContext(platform: string, userData = '') {
    (window as unknown as { globalContext: unknown }).globalContext = { platform, appPath: { userData } };
  }

  it.each([
    ['win32', 'windows'],
    ['windows', 'windows'],
    ['linux', 'posix'],
    ['darwin', 'posix'],
  ])('platform %s gives %s syntax', (platform, syntax) => {
    setContext(platform);
    expect(currentPathSyntax()).toBe(syntax);
  });

  it('falls back to the user agent when the platform is empty', () => {
    setContext('');
    expect(currentPathSyntax()).toBe(/windows/i.test(navigator.userAgent) ? 'windows' : 'posix');
  });

  it('joins names onto the user-data folder, or gives nothing without one', () => {
    setContext('linux', '/home/u/.local/share/UlvoPlayer/');
    expect(userDataPath('ulvo-player-data')).toBe('/home/u/.local/share/UlvoPlayer/ulvo-player-data');
    setContext('linux', '');
    expect(userDataPath('ulvo-player-data')).toBe('');
  });
});
