// The cipher and hash checked against independent tools on the same input.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { aesEcbDecrypt, aesEcbEncrypt, md5Hex } from './crypto';

const KEY = 'b41c96e20ad83f5c7e19046ba2d57c38';

function openssl(args: string[], input: string): string {
  return execFileSync('openssl', args, { input }).toString().trim();
}

describe('platform crypto', () => {
  it.each(['', 'abc', '{"uid":"","id":"93","pn":0,"rn":30}', '中文榜单'.repeat(9)])(
    'md5 of %j matches md5sum',
    (text) => {
      const expected = execFileSync('md5sum', { input: text }).toString().split(' ')[0];
      expect(md5Hex(text)).toBe(expected);
    },
  );

  it.each([
    '',
    'exactly16bytes!!',
    '{"uid":"","devId":"","sFrom":"kuwo_sdk","id":"16","pn":1,"rn":30}',
    '酷我飙升榜',
  ])('AES-128-ECB of %j matches openssl both ways', (text) => {
    const expected = openssl(['enc', '-aes-128-ecb', '-K', KEY, '-base64', '-A'], text);
    expect(aesEcbEncrypt(text, KEY)).toBe(expected);
    expect(aesEcbDecrypt(expected, KEY)).toBe(text);
  });

  it('reads a cipher text that openssl made, and refuses text that is no cipher of the key', () => {
    const cipher = openssl(['enc', '-aes-128-ecb', '-K', KEY, '-base64', '-A'], '{"code":200}');
    expect(aesEcbDecrypt(cipher, KEY)).toBe('{"code":200}');
    expect(aesEcbDecrypt('bm90IGEgY2lwaGVy', KEY)).toBeNull();
  });
});
