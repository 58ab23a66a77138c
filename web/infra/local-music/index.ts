export {
  AUDIO_EXTENSIONS,
  LOCAL_MUSIC_KEY,
  LOCAL_PLATFORM,
  createLocalMusicLibrary,
  entryToMusicItem,
  localPathOf,
} from './library';
export type {
  AudioMetaResult,
  LocalFileInfo,
  LocalMusicDeps,
  LocalMusicDocument,
  LocalMusicEntry,
  LocalMusicItem,
  LocalMusicService,
  ScanFolder,
  ScanProgress,
  ScanSummary,
} from './library';
export { displayPathText, importTrackId, localTrackId } from './ids';
