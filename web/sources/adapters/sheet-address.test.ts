import { describe, expect, it } from 'vitest';
import { LxRuntimeError } from '../failure';
import { fakeHttp, respond } from './fake-http';
import { parseSheetAddress, resolveSheetAddress } from './sheet-address';

describe('sheet addresses', () => {
  it.each([
    ['看看这个歌单 https://a.test/p?id=12&x=%E4%B8%AD。好听', 'id', '12'],
    ['https://a.test/#/playlist?playlistId=34', 'playlistId', '34'],
    ['"https://a.test/p?x=1"', 'x', '1'],
    ['https://a.test/p?x=%E4%B8%AD', 'x', '中'],
    ['music.163.com/#/playlist?id=5', 'id', '5'],
  ])('reads a parameter from %s', (text, name, value) => {
    expect(parseSheetAddress(text).param(name)).toBe(value);
  });

  it.each([
    ['  123456 ', '123456'],
    ['123', undefined],
    ['1234a', undefined],
  ])('takes %j as a bare id %s', (text, id) => {
    expect(parseSheetAddress(text).digitsId).toBe(id);
  });
});

describe('short links', () => {
  it('follows redirects itself and answers the address they end at', async () => {
    const fake = fakeHttp({
      's.test/abc': respond(302, '', { location: 'https://b.test/r?to=1' }),
      'b.test/r': respond(301, '', { location: '/playlist/7039?from=share' }),
      'b.test/playlist/7039': '<html></html>',
    });
    expect(await resolveSheetAddress(fake.http, '分享 https://s.test/abc 快听')).toBe(
      'https://b.test/playlist/7039?from=share',
    );
    expect(
      fake.requests.every(
        (request) => request.followRedirects === false && request.headers?.['User-Agent'] === 'Mozilla/5.0',
      ),
    ).toBe(true);
  });

  it('stops after five redirects', async () => {
    const fake = fakeHttp({
      'loop.test/': (_r: unknown, url: URL) =>
        respond(302, '', { location: `https://loop.test/?n=${Number(url.searchParams.get('n') ?? 0) + 1}` }),
    });
    expect(await resolveSheetAddress(fake.http, 'https://loop.test/')).toBe('https://loop.test/?n=5');
    expect(fake.requests).toHaveLength(6);
  });

  it.each([
    ['a target of another scheme', respond(302, '', { location: 'ftp://x.test/1' })],
    ['a redirect without target', respond(302, '')],
    ['a failing request', () => Promise.reject(new LxRuntimeError('timeout'))],
  ])('keeps the text as pasted on %s', async (_case, answer) => {
    const fake = fakeHttp({ 's.test/abc': answer });
    expect(await resolveSheetAddress(fake.http, 'https://s.test/abc')).toBe('https://s.test/abc');
  });

  it('asks nothing for a text without address', async () => {
    const fake = fakeHttp({});
    expect(await resolveSheetAddress(fake.http, '7039')).toBe('7039');
    expect(fake.requests).toEqual([]);
  });
});
