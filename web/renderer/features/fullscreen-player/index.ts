export { FullscreenPlayer } from './fullscreen-player';
export { fullscreenPlayerOpenAtom, openFullscreenPlayer, closeFullscreenPlayer } from './panel-state';
