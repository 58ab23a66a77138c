// Values for the keys the configuration file may lack. The file overlays them; each reader still
// applies its own fallback to whatever it finds.
export const DEFAULT_CONFIG = {
  '$schema-version': 1,
  'playMusic.whenQualityMissing': 'lower',
  'playMusic.defaultQuality': 'standard',
  'playMusic.clickMusicList': 'replace',
  'playMusic.caseSensitiveInSearch': false,
  'playMusic.playError': 'retry_with_source',
  'playMusic.whenDeviceRemoved': 'play',
  'playMusic.autoMatchCover': true,
  'radio.mode': 'international',
  'radio.domesticRegion': '',
  'radio.bitrate': 'all',
  'radio.internationalCountryCode': 'CN',
  'radio.internationalLanguage': 'chinese',
  'normal.closeBehavior': 'minimize',
  'normal.checkUpdate': true,
  'normal.maxHistoryLength': 30,
  'download.defaultQuality': 'standard',
  'download.whenQualityMissing': 'lower',
  'download.filenameFormat': 'title-artist',
  'lyric.enableDesktopLyric': false,
  'lyric.alwaysOnTop': true,
  'lyric.lockLyric': false,
  'lyric.fontData': null,
  'lyric.fontColor': '#ffffff',
  'lyric.strokeColor': '#f5c542',
  'lyric.fontSize': 48,
  'lyric.autoMatch': true,
  'shortCut.enableLocal': true,
  'download.concurrency': 5,
  'normal.musicListHideColumns': ['duration'],
  'backup.resumeBehavior': 'append',
  'backup.webdav.autoSync': false,
  'normal.language': 'zh-CN',
  'customize.brandName': '',
  'customize.startupPage': 'favorite',
  'customize.hiddenNavItems': [],
  'network.proxy.enabled': false,
  'network.proxy.host': '',
  'network.proxy.port': '',
  'network.proxy.username': '',
  'network.proxy.password': '',
  'plugin.allowPrivateNetwork': false,
} as const satisfies Record<string, unknown>;

export type AppConfig = Record<string, unknown>;
export type ConfigPatch = Record<string, unknown>;
export type ConfigSource = 'tauri' | 'renderer' | 'main';

// A fresh copy: callers may keep and change it without touching the table.
export function copyDefaultConfig(): AppConfig {
  return structuredClone(DEFAULT_CONFIG) as unknown as AppConfig;
}

type ValueKind = 'null' | 'array' | 'string' | 'number' | 'boolean' | 'object' | 'other';

function kindOf(value: unknown): ValueKind {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  const kind = typeof value;
  if (kind === 'number') return Number.isFinite(value) ? 'number' : 'other';
  if (kind === 'string' || kind === 'boolean' || kind === 'object') return kind;
  return 'other';
}

const DEFAULTS: Readonly<Record<string, unknown>> = DEFAULT_CONFIG;

/**
 * A stored value as the UI may use it: a value of another type than the key's default (a list in
 * place of a switch, an object in place of a list) counts as the default, since every view is
 * written for the default's type. Null stays null, and keys without a default pass unchanged.
 */
export function conformValue(key: string, value: unknown): unknown {
  if (!Object.prototype.hasOwnProperty.call(DEFAULTS, key)) return value;
  const fallback = DEFAULTS[key];
  if (fallback === null || value === null) return value;
  const kind = kindOf(value);
  const expected = kindOf(fallback);
  // Every list in the table is a list of names.
  const fits =
    kind === expected && (kind !== 'array' || (value as unknown[]).every((item) => typeof item === 'string'));
  return fits ? value : structuredClone(fallback);
}

/** Every member of a configuration object, each conformed to its key's default. */
export function conformConfig(config: AppConfig): AppConfig {
  const out: AppConfig = {};
  for (const [key, value] of Object.entries(config)) out[key] = conformValue(key, value);
  return out;
}
