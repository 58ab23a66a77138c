import { afterEach, describe, expect, it } from 'vitest';
import { fileUrlToPath, pathToFileUrl, toAssetUrl } from './file-url';

describe('pathToFileUrl', () => {
  it.each([
    ['posix', '/music/a b#1.mp3', 'file:///music/a%20b%231.mp3'],
    ['posix', 'rel/x.mp3', 'file:///rel/x.mp3'],
    ['windows', 'C:\\Music\\a b.mp3', 'file:///C:/Music/a%20b.mp3'],
    ['windows', '\\\\server\\share\\a.mp3', 'file://server/share/a.mp3'],
    ['windows', '//LocalHost/c/a.mp3', 'file:////LocalHost/c/a.mp3'],
    ['windows', '\\rooted\\a.mp3', 'file:///rooted/a.mp3'],
  ] as const)('%s %s', (syntax, path, expected) => {
    expect(pathToFileUrl(path, syntax)).toBe(expected);
  });
});

describe('fileUrlToPath', () => {
  it.each([
    ['posix', 'file:///music/a%20b.mp3', '/music/a b.mp3'],
    ['posix', 'file://localhost/music/a.mp3', '/music/a.mp3'],
    ['posix', '/already/a/path', '/already/a/path'],
    ['windows', 'file:///C:/Music/a%20b.mp3', 'C:\\Music\\a b.mp3'],
    ['windows', 'file://server/share/a.mp3', '\\\\server\\share\\a.mp3'],
  ] as const)('%s %s', (syntax, address, expected) => {
    expect(fileUrlToPath(address, syntax)).toBe(expected);
  });

  it.each([
    ['file://server/share/a.mp3', 'Non-local file URL'],
    ['file://nopath', 'Invalid file URL'],
  ])('refuses %s', (address, message) => {
    expect(() => fileUrlToPath(address, 'posix')).toThrow(new TypeError(message));
  });

  it('round-trips awkward POSIX paths', () => {
    for (const path of ['/a/%20/歌曲 名.flac', '/x/100%.mp3', '/q?#&.ogg']) {
      expect(fileUrlToPath(pathToFileUrl(path, 'posix'), 'posix')).toBe(path);
    }
  });
});

describe('toAssetUrl', () => {
  afterEach(() => {
    delete window.__ULVO_SHELL__;
  });

  it('encodes the whole path, slashes and spaces included, without a shell', () => {
    expect(toAssetUrl('/music/a b.mp3', 'posix')).toBe('asset://localhost/%2Fmusic%2Fa%20b.mp3');
  });

  it('prefers the shell converter and survives one that throws', () => {
    const shell = {
      invoke: async () => null,
      listen: async () => async () => {},
      emit: async () => {},
      convertFileSrc: (path: string) => 'converted:' + path,
      label: 'main',
    };
    window.__ULVO_SHELL__ = shell;
    expect(toAssetUrl('/a')).toBe('converted:/a');
    window.__ULVO_SHELL__ = {
      ...shell,
      convertFileSrc: () => {
        throw new Error('no');
      },
    };
    expect(toAssetUrl('/a', 'posix')).toBe('asset://localhost/%2Fa');
  });
});
