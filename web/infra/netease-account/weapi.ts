// The service's "weapi" request format: the JSON data encrypted twice with AES-128-CBC (a preset
// key, then a random one), and the random key sent along encrypted with textbook RSA under the
// service's public key. The preset key and IV are what the service speaks, not secrets of the user.

import { toJsonText } from './json-ids';

export const WEAPI_PRESET_KEY = 'Rt7kWq2ZnV5xLp9M';
export const WEAPI_IV = '5937184620731958';
export const WEAPI_RSA_MODULUS =
  '0xbe187c9be885f47685f35d679e62cc7712298582ae0abe9dc89619be3edf48b352b98be6bde21089c7e5d75c073459b4' +
  '7dfb08cdb0393fe1bc31371bd0a1a5782982ba2edf881978cf59cce73b594a6cb7a7e8a239852775d3bef70aa42c1fdb5b' +
  '1d10a72404b5dc435a69bf9c2e3e850dd1c349eccb4334578010c4e38da9c5';
export const WEAPI_RSA_EXPONENT = 65537n;
export const RANDOM_KEY_ALPHABET = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
const KEY_LENGTH = 16;
const RSA_HEX_DIGITS = 256;

const utf8 = new TextEncoder();

/** 16 characters of the alphabet, each from one byte of the platform's cryptographic random source. */
export function randomKey(bytes: Uint8Array = crypto.getRandomValues(new Uint8Array(KEY_LENGTH))): string {
  return Array.from(
    bytes.subarray(0, KEY_LENGTH),
    (byte) => RANDOM_KEY_ALPHABET[byte % RANDOM_KEY_ALPHABET.length],
  ).join('');
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** AES-128-CBC with PKCS#7 completion (Web Crypto's own), as base64. */
export async function aesCbcBase64(text: string, key: string, iv: string = WEAPI_IV): Promise<string> {
  const cryptoKey = await crypto.subtle.importKey('raw', utf8.encode(key), { name: 'AES-CBC' }, false, [
    'encrypt',
  ]);
  const cipher = await crypto.subtle.encrypt(
    { name: 'AES-CBC', iv: utf8.encode(iv) },
    cryptoKey,
    utf8.encode(text),
  );
  return toBase64(new Uint8Array(cipher));
}

function modPow(base: bigint, exponent: bigint, modulus: bigint): bigint {
  let result = 1n;
  let factor = base % modulus;
  for (let rest = exponent; rest > 0n; rest >>= 1n) {
    if (rest & 1n) result = (result * factor) % modulus;
    factor = (factor * factor) % modulus;
  }
  return result;
}

/** The key's bytes reversed, read as one big-endian number, raised to the exponent (no padding scheme). */
export function rsaEncryptKey(
  key: string,
  modulus: string = WEAPI_RSA_MODULUS,
  exponent: bigint = WEAPI_RSA_EXPONENT,
): string {
  const reversed = Array.from(utf8.encode(key))
    .reverse()
    .map((byte) => byte.toString(16).padStart(2, '0'))
    .join('');
  return modPow(BigInt('0x' + reversed), exponent, BigInt(modulus))
    .toString(16)
    .padStart(RSA_HEX_DIGITS, '0');
}

export interface WeapiForm {
  params: string;
  encSecKey: string;
}

export interface WeapiOptions {
  /** The random key; drawn afresh when absent. */
  key?: string;
  /** The public modulus the key is encrypted under; the service's when absent. */
  modulus?: string;
}

export async function weapiForm(
  data: Record<string, unknown>,
  options: WeapiOptions = {},
): Promise<WeapiForm> {
  const key = options.key ?? randomKey();
  const inner = await aesCbcBase64(toJsonText(data), WEAPI_PRESET_KEY);
  return { params: await aesCbcBase64(inner, key), encSecKey: rsaEncryptKey(key, options.modulus) };
}

/** The form body, fields in the order params, encSecKey. */
export async function weapiBody(data: Record<string, unknown>, options?: WeapiOptions): Promise<string> {
  const form = await weapiForm(data, options);
  return new URLSearchParams([
    ['params', form.params],
    ['encSecKey', form.encSecKey],
  ]).toString();
}
