// lx.utils: the buffer and crypto helpers scripts expect from the LX runtime.
import { Buffer } from 'buffer';
import CryptoJS from 'crypto-js';

/** The bytes of a value as scripts hand them over: text, byte arrays, buffers, lists of numbers. */
export function bytesOf(data: unknown, encoding?: string): Buffer {
  if (typeof data === 'string') return Buffer.from(data, (encoding || 'utf8') as BufferEncoding);
  if (data instanceof ArrayBuffer) return Buffer.from(new Uint8Array(data));
  if (ArrayBuffer.isView(data))
    return Buffer.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  if (Array.isArray(data) && data.every((item) => typeof item === 'number')) return Buffer.from(data);
  return Buffer.from(String(data), 'utf8');
}

function toWordArray(bytes: Uint8Array): CryptoJS.lib.WordArray {
  const words: number[] = [];
  for (let i = 0; i < bytes.length; i++) words[i >>> 2] |= bytes[i] << (24 - (i % 4) * 8);
  return CryptoJS.lib.WordArray.create(words, bytes.length);
}

function fromWordArray(array: CryptoJS.lib.WordArray): Buffer {
  const out = Buffer.alloc(array.sigBytes);
  for (let i = 0; i < array.sigBytes; i++) out[i] = (array.words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff;
  return out;
}

function randomBytes(size: number): Buffer {
  const out = Buffer.alloc(Math.max(0, Math.floor(Number(size)) || 0));
  // getRandomValues takes at most 65536 bytes per call.
  for (let at = 0; at < out.length; at += 65536) crypto.getRandomValues(out.subarray(at, at + 65536));
  return out;
}

function aesEncrypt(data: unknown, mode: unknown = 'aes-128-cbc', key?: unknown, iv?: unknown): Buffer {
  const ecb = String(mode).toLowerCase().includes('ecb');
  const cipher = CryptoJS.AES.encrypt(toWordArray(bytesOf(data)), toWordArray(bytesOf(key ?? '')), {
    mode: ecb ? CryptoJS.mode.ECB : CryptoJS.mode.CBC,
    iv: toWordArray(iv === undefined || iv === null ? Buffer.alloc(0) : bytesOf(iv)),
    // Scripts build their request bodies for services that expect PKCS#7 blocks.
    padding: CryptoJS.pad.Pkcs7,
  });
  return fromWordArray(cipher.ciphertext);
}

type ZlibFormat = 'deflate';

// Through the platform's streams: "deflate" there is the zlib format scripts mean by deflate.
async function throughStream(
  data: unknown,
  stream: CompressionStream | DecompressionStream,
): Promise<Buffer> {
  const body = new Blob([Uint8Array.from(bytesOf(data))]).stream().pipeThrough(stream);
  return Buffer.from(await new Response(body).arrayBuffer());
}

const ZLIB: ZlibFormat = 'deflate';

export function createLxUtils() {
  return {
    buffer: {
      from: (data: unknown, encoding?: string) => bytesOf(data, encoding),
      bufToString: (data: unknown, encoding?: string) =>
        bytesOf(data).toString((encoding || 'utf8') as BufferEncoding),
    },
    crypto: {
      md5: (data: unknown) => CryptoJS.MD5(toWordArray(bytesOf(data))).toString(CryptoJS.enc.Hex),
      randomBytes,
      aesEncrypt,
      rsaEncrypt: (): never => {
        throw new Error('当前运行环境不支持 utils.crypto.rsaEncrypt');
      },
    },
    zlib: {
      inflate: (data: unknown) => throughStream(data, new DecompressionStream(ZLIB)),
      deflate: (data: unknown) => throughStream(data, new CompressionStream(ZLIB)),
    },
  };
}
