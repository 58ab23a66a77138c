export {
  LX_PLAYLIST_MAX_BYTES,
  LxPlaylistError,
  parseLxPlaylist,
  readLxPlaylist,
  readLxPlaylistAt,
} from './lx-playlist';
export type { LxPlaylist, LxPlaylistFailure } from './lx-playlist';
export { renderPluginDescription, descriptionLinkTarget } from './plugin-description';
