// The outside service's account: its request format so far.
export {
  RANDOM_KEY_ALPHABET,
  WEAPI_IV,
  WEAPI_PRESET_KEY,
  WEAPI_RSA_EXPONENT,
  WEAPI_RSA_MODULUS,
  aesCbcBase64,
  randomKey,
  rsaEncryptKey,
  weapiBody,
  weapiForm,
  type WeapiForm,
} from './weapi';
