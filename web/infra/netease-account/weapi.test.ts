// Known answers come from independent tools on the same inputs: openssl for AES, python3 for the
// modular exponentiation.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import {
  RANDOM_KEY_ALPHABET,
  WEAPI_IV,
  WEAPI_PRESET_KEY,
  WEAPI_RSA_MODULUS,
  aesCbcBase64,
  randomKey,
  rsaEncryptKey,
  weapiBody,
} from './weapi';

const hex = (text: string) => Buffer.from(text, 'utf8').toString('hex');

function opensslAes(text: string, key: string): string {
  return execFileSync(
    'openssl',
    ['enc', '-aes-128-cbc', '-K', hex(key), '-iv', hex(WEAPI_IV), '-base64', '-A'],
    {
      input: text,
      encoding: 'utf8',
    },
  ).trim();
}

function pythonRsa(key: string, modulus: string = WEAPI_RSA_MODULUS): string {
  const script =
    'import sys; k=sys.argv[1].encode()[::-1]; print(format(pow(int(k.hex(),16), 65537, int(sys.argv[2],16)), "x").zfill(256))';
  return execFileSync('python3', ['-c', script, key, modulus], { encoding: 'utf8' }).trim();
}

const KEY = 'aB3dE6gH9jK2mN5p';

describe('weapi encryption', () => {
  it.each([
    ['{}', WEAPI_PRESET_KEY],
    ['{"ids":"[1859245776]","level":"exhigh","encodeType":"flac","csrf_token":""}', WEAPI_PRESET_KEY],
    ['exactly sixteen!', KEY],
    ['私人雷达 and more than one block of text', KEY],
  ])('encrypts %s with AES-128-CBC as openssl does', async (text, key) => {
    expect(await aesCbcBase64(text, key)).toBe(opensslAes(text, key));
  });

  it.each([KEY, '0000000000000000', 'zzzzzzzzzzzzzzzz'])('encrypts the key %s with textbook RSA', (key) => {
    const got = rsaEncryptKey(key);
    expect(got).toBe(pythonRsa(key));
    expect(got).toMatch(/^[0-9a-f]{256}$/);
  });

  it('pads a small result to 256 hex digits', () => {
    // With a tiny modulus the result has few digits; the text still has 256.
    expect(rsaEncryptKey('a', '0x10001', 3n)).toBe(pythonSmall());
  });

  it('builds the body from both layers and the key, in field order', async () => {
    const data = { id: '1', csrf_token: 'tok' };
    const body = await weapiBody(data, { key: KEY });
    const fields = [...new URLSearchParams(body).entries()];
    expect(fields.map(([name]) => name)).toEqual(['params', 'encSecKey']);
    expect(fields[0][1]).toBe(opensslAes(opensslAes(JSON.stringify(data), WEAPI_PRESET_KEY), KEY));
    expect(fields[1][1]).toBe(pythonRsa(KEY));
    // Base64's "+", "/" and "=" travel percent-encoded.
    expect(body.split('&')[0].slice('params='.length)).toMatch(/^[A-Za-z0-9%]+$/);
  });

  it('draws keys from the alphabet, byte modulo 62', () => {
    const bytes = Uint8Array.from([0, 61, 62, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(randomKey(bytes).slice(0, 4)).toBe('a9a' + RANDOM_KEY_ALPHABET[255 % 62]);
    const drawn = randomKey();
    expect(drawn).toHaveLength(16);
    expect([...drawn].every((c) => RANDOM_KEY_ALPHABET.includes(c))).toBe(true);
  });
});

function pythonSmall(): string {
  return execFileSync(
    'python3',
    ['-c', 'print(format(pow(int(b"a".hex(),16), 3, 0x10001), "x").zfill(256))'],
    { encoding: 'utf8' },
  ).trim();
}
