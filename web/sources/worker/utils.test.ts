import { createCipheriv, createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { createLxUtils } from './utils';

const { buffer, crypto } = createLxUtils();

describe('lx.utils', () => {
  it.each([
    ['aes-128-ecb', 'aes-128-ecb', null],
    ['AES-128-ECB', 'aes-128-ecb', null],
    ['aes-128-cbc', 'aes-128-cbc', '1234567890abcdef'],
  ])('encrypts %s without padding like the reference cipher', (mode, reference, iv) => {
    const key = 'fedcba9876543210';
    const data = '0123456789abcdef0123456789abcdef';
    const expected = createCipheriv(reference, key, iv);
    expected.setAutoPadding(false);
    const want = Buffer.concat([expected.update(data), expected.final()]).toString('hex');
    expect(crypto.aesEncrypt(data, mode, key, iv ?? undefined).toString('hex')).toBe(want);
  });

  it('hashes the bytes of text, byte arrays and number lists alike', () => {
    const want = createHash('md5').update('音乐').digest('hex');
    const bytes = Buffer.from('音乐');
    expect(crypto.md5('音乐')).toBe(want);
    expect(crypto.md5(new Uint8Array(bytes))).toBe(want);
    expect(crypto.md5([...bytes])).toBe(want);
  });

  it('converts between encodings and refuses RSA', () => {
    expect(buffer.bufToString('hi', 'hex')).toBe('6869');
    expect(buffer.from('aGk=', 'base64').toString()).toBe('hi');
    expect(crypto.randomBytes(70000)).toHaveLength(70000);
    expect(() => crypto.rsaEncrypt()).toThrow('当前运行环境不支持 utils.crypto.rsaEncrypt');
  });
});
