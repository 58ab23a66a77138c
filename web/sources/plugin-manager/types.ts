// The records the plugin manager hands to the rest of the window.
import type { LxFailure } from '../failure';

export const LOCAL_PLATFORM = '本地';

export type MusicItemLike = Record<string, unknown> & { platform?: unknown; id?: unknown };

/** One announced source of a script, or the built-in local source, as the UI sees it. */
export interface PluginDelegate {
  platform: string;
  lxSourceKey?: string;
  lxQualities?: string[];
  sourceName?: string;
  version?: string;
  author?: string;
  description?: string;
  srcUrl?: string;
  defaultSearchType?: string;
  supportedSearchType?: string[];
  supportedMethod: string[];
  hash: string;
  sourceHash: string;
  path: string;
  userVariables?: unknown[];
  primaryKey?: string[];
  [extra: string]: unknown;
}

export interface PluginMeta {
  enabled?: boolean;
  order?: number;
  sourceRedirectPlatform?: string;
  userVariables?: Record<string, string>;
  /**
   * Where an installed script came from (its address's origin, or "file:" and its hash): with the
   * name it tells a script's update from another script. Unattended updates fetch only from there.
   */
  installOrigin?: string;
  /** What the user installed the script from: the file's name or the address; shown to tell scripts apart. */
  installedFrom?: string;
  /** When the script was installed, in milliseconds since the epoch. */
  installedAt?: number;
  /** Why the app switched the delegate off by itself ("unresponsive"); cleared when re-enabled. */
  disabledReason?: string;
  /** The script version whose update notice the user has seen. */
  updateNoticeVersion?: string;
}

export type PluginMetaMap = Record<string, PluginMeta>;

export interface PluginOperationResult {
  success: boolean;
  message?: string;
  /** A file install that would replace this installed script, once the user agrees. */
  replaces?: { name: string; version?: string; newVersion?: string; installedFrom?: string };
}

export interface UpdateAlert {
  sourceName: string;
  log: string;
}

export interface MediaSourceResult {
  url: string;
  headers?: Record<string, string>;
  userAgent?: string;
  quality?: string;
  resolvedPluginHash?: string;
  sourcePlatform?: string;
  sourceMusic?: MusicItemLike;
  [extra: string]: unknown;
}

export interface MediaSourceFailure extends LxFailure {
  attempts: number;
  failureQuality?: string;
  budgetExceeded?: true;
  /** The script's own error behind a "script-error" failure. */
  scriptError?: string;
}

export interface GetMediaSourceOptions {
  hash: string;
  musicItem: MusicItemLike;
  quality: string;
  qualityOrder?: readonly string[];
  qualityFallbackOrder?: string;
  retryTransient?: boolean;
  exactSource?: boolean;
  budgetMs?: number;
  signal?: AbortSignal;
  onPluginAttempt?(hash: string): void;
  onFailure?(failure: MediaSourceFailure): void;
}

export interface CallPluginMethodOptions {
  hash?: string;
  platform?: string;
  method: string;
  args?: unknown[];
  timeoutMs?: number;
  signal?: AbortSignal;
}

export type CallPluginMethod = (options: CallPluginMethodOptions) => Promise<unknown>;

export interface LyricResult {
  rawLrc: string;
  translation?: string;
  lrc?: string;
}

/** The built-in local source: a plain object whose function members are its methods. */
export interface BuiltinPlugin {
  platform: string;
  _path: string;
  [member: string]: unknown;
}

export type SourceCheckState = 'available' | 'unavailable' | 'unsupported' | 'checking';

export interface SourceCheckResult {
  state: SourceCheckState;
  message?: string;
  checkedAt: number;
}
/** What the local source gets to match covers on the installed sources. */
export interface LocalPluginHost {
  callPluginMethod(options: CallPluginMethodOptions): Promise<unknown>;
  listMusicSearchPlugins(): { platform: string }[];
  isAutoMatchCoverEnabled(): Promise<boolean>;
  getMatchedArtwork(platform: string, id: string): Promise<string | null>;
  saveMatchedArtwork(platform: string, id: string, address: string): Promise<void>;
}
