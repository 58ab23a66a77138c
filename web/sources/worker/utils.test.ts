import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { deflateSync, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { createLxUtils } from './utils';

const { buffer, crypto, zlib } = createLxUtils();

const hex = (text: string) => Buffer.from(text).toString('hex');

// The reference is the openssl command line, with its default PKCS#7 padding.
function openssl(cipher: string, data: string, key: string, iv: string | null): string {
  const args = ['enc', `-${cipher}`, '-K', hex(key), ...(iv === null ? [] : ['-iv', hex(iv)])];
  return execFileSync('openssl', args, { input: Buffer.from(data) }).toString('hex');
}

describe('lx.utils', () => {
  it.each([
    ['aes-128-ecb', 'aes-128-ecb', 'abc', null],
    ['AES-128-ECB', 'aes-128-ecb', '0123456789abcdef', null],
    ['aes-128-cbc', 'aes-128-cbc', '{"ids":"[347230]","br":320000}', '0102030405060708'],
    ['aes-256-ecb', 'aes-256-ecb', '音乐', null],
  ])('encrypts in %s with PKCS#7 padding as openssl does', (mode, cipher, data, iv) => {
    const key = cipher.startsWith('aes-256') ? 'synthetic-key-of-thirty-two-byte' : 'synthetic-key-16';
    const got = crypto.aesEncrypt(data, mode, key, iv ?? undefined).toString('hex');
    expect(got).toBe(openssl(cipher, data, key, iv));
    expect(got.length % 32).toBe(0);
  });

  it('pads "abc" to one whole block', () => {
    expect(crypto.aesEncrypt('abc', 'aes-128-ecb', 'synthetic-key-16')).toHaveLength(16);
  });

  it('inflates and deflates in the zlib format, as promises', async () => {
    const text = '{"data":"' + 'x'.repeat(500) + '"}';
    const packed = await zlib.deflate(text);
    expect(inflateSync(packed).toString()).toBe(text);
    expect((await zlib.inflate(deflateSync(Buffer.from(text)))).toString()).toBe(text);
    await expect(zlib.inflate('not deflated')).rejects.toThrow();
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
