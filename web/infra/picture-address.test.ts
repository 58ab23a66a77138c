import { afterEach, describe, expect, it } from 'vitest';
import { pictureAddress } from './picture-address';
import type { UlvoShell } from './shell';

function withShell(convertPictureSrc?: UlvoShell['convertPictureSrc']): void {
  window.__ULVO_SHELL__ = {
    invoke: async () => null,
    listen: async () => async () => undefined,
    emit: async () => undefined,
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(path),
    convertPictureSrc,
    label: 'main',
  };
}

const route = (address: string) => 'ulvo://localhost/__picture?token=t&url=' + encodeURIComponent(address);

afterEach(() => {
  delete window.__ULVO_SHELL__;
});

describe('pictureAddress', () => {
  it.each([
    ['a cover on the web', 'https://img.example.com/a.jpg', route('https://img.example.com/a.jpg')],
    ['plain http, padded', '  http://10.0.0.5/c.png ', route('http://10.0.0.5/c.png')],
    ['a protocol-relative address', '//cdn.example.com/x.webp', route('https://cdn.example.com/x.webp')],
    ['a local file', 'asset://localhost/%2Fhome%2Fu%2Fc.jpg', 'asset://localhost/%2Fhome%2Fu%2Fc.jpg'],
    ['inline data', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['the default cover', './assets/album-cover.jpg', './assets/album-cover.jpg'],
    ['a file address', 'file:///home/u/c.jpg', null],
    ['a script address', 'javascript:alert(1)', null],
    ['an ftp address', 'ftp://example.com/c.jpg', null],
    ['empty text', '   ', null],
    ['not text', 42, null],
  ])('%s', (_name, given, expected) => {
    withShell(route);
    expect(pictureAddress(given)).toBe(expected);
  });

  it('shows no web picture where the shell offers no picture route', () => {
    withShell(undefined);
    expect(pictureAddress('https://img.example.com/a.jpg')).toBeNull();
    withShell(() => null);
    expect(pictureAddress('https://img.example.com/a.jpg')).toBeNull();
    delete window.__ULVO_SHELL__;
    expect(pictureAddress('https://img.example.com/a.jpg')).toBeNull();
  });
});
