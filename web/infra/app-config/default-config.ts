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
