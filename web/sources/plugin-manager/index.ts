export {
  PLUGIN_MANAGER_KEY,
  createPluginManager,
  installPluginManager,
  pluginManagerService,
} from './create';
export type { PluginManagerService } from './create';
export { PluginManager } from './plugin-manager';
export type { InstallOptions, PluginManagerDeps } from './plugin-manager';
export type { ScriptHost } from './plugin-entries';
export { buildQualityOrder, walkQualities } from './media-source';
export { matchOnPlugin, findAcrossPlugins } from './matching';
export type { CrossSourceMatch, FindAcrossOptions } from './matching';
export { scoreCandidate, rankCandidates, queryVariants } from './match-text';
export { resolveLyric } from './lyric';
export type { LyricContext } from './lyric';
export { matchCover } from './cover-match';
export { checkPluginSource, checkPluginsAvailability } from './source-check';
export type { CheckCounts, SourceCheckDeps } from './source-check';
export { QUALITY_TO_LX, normalizeItem, stripItem } from './method-hooks';
export { LOCAL_PLATFORM } from './types';
export { originLabel } from './script-identity';
export { platformDisplayName } from './platform-names';
export { SCRIPT_MAX_BYTES, SCRIPT_TOO_LARGE } from './plugin-files';
export { TOO_MANY_REDIRECTS, UNTRUSTED_ADDRESS } from './script-download';
export type {
  BuiltinPlugin,
  CallPluginMethod,
  CallPluginMethodOptions,
  GetMediaSourceOptions,
  LocalPluginHost,
  LyricResult,
  MediaSourceFailure,
  MediaSourceResult,
  MusicItemLike,
  PluginDelegate,
  PluginMeta,
  PluginMetaMap,
  PluginOperationResult,
  SourceCheckResult,
  SourceCheckState,
  UpdateAlert,
} from './types';
