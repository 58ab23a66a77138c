// The outside service's account: its request format, its API and the "@infra/netease-account" service.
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
  type WeapiOptions,
} from './weapi';
export { isDecimalId } from './json-ids';
export { NETEASE_PLATFORM, type NeteaseProfile } from './items';
export type { NeteaseLyric, NeteaseMusicUrl, NeteaseRadarResult } from './api';
export type { LoginOutcome } from './login-flow';
export { windowAnswerReader, type AnswerReader } from './read-off-thread';
export {
  DISCONNECTED,
  NETEASE_ACCOUNT_KEY,
  createNeteaseAccountService,
  type NeteaseAccountService,
  type NeteaseStatus,
  type NeteaseStatusListener,
} from './service';
