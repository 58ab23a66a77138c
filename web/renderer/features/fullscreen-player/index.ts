import { SearchLyricModal } from './search-lyric-modal';

export { FullscreenPlayer } from './fullscreen-player';
export { fullscreenPlayerOpenAtom, openFullscreenPlayer, closeFullscreenPlayer } from './panel-state';
export { SearchLyricModal };
export const fullscreenPlayerModals = { SearchLyricModal };
