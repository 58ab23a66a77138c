import { mainWindowMenuDeps } from './default-deps';
import { createMusicItemMenu } from './music-item-menu';

export { musicItemMenuEntries, isLocalFile, type MenuEntryId, type MenuTrack } from './menu-entries';
export {
  createMusicItemMenu,
  trashLocalMusic,
  localPathOf,
  type MusicItemMenuContext,
  type MusicItemMenuDeps,
  type TrashAnswer,
} from './music-item-menu';

export const MUSIC_ITEM_MENU = 'MusicItemMenu';
export const musicItemMenus = { [MUSIC_ITEM_MENU]: createMusicItemMenu(mainWindowMenuDeps) };
