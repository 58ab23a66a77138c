// The hash and cipher the platforms' signed requests need, on crypto-js so that the worker and
// the tests run the same code.
import CryptoJS from 'crypto-js';

export function md5Hex(text: string): string {
  return CryptoJS.MD5(CryptoJS.enc.Utf8.parse(text)).toString(CryptoJS.enc.Hex);
}

const ECB_PKCS7 = { mode: CryptoJS.mode.ECB, padding: CryptoJS.pad.Pkcs7 };

/** AES in ECB mode with PKCS#7 padding over the UTF-8 text; base64 out. */
export function aesEcbEncrypt(text: string, keyHex: string): string {
  const cipher = CryptoJS.AES.encrypt(
    CryptoJS.enc.Utf8.parse(text),
    CryptoJS.enc.Hex.parse(keyHex),
    ECB_PKCS7,
  );
  return cipher.ciphertext.toString(CryptoJS.enc.Base64);
}

/** The reverse of `aesEcbEncrypt`; null when the input does not decrypt to UTF-8 text. */
export function aesEcbDecrypt(base64: string, keyHex: string): string | null {
  try {
    const params = CryptoJS.lib.CipherParams.create({ ciphertext: CryptoJS.enc.Base64.parse(base64.trim()) });
    const plain = CryptoJS.AES.decrypt(params, CryptoJS.enc.Hex.parse(keyHex), ECB_PKCS7);
    return plain.sigBytes > 0 ? plain.toString(CryptoJS.enc.Utf8) : plain.sigBytes === 0 ? '' : null;
  } catch {
    return null;
  }
}
