export { PlayerBar } from './PlayerBarContainer';
export { PlayerBarView, type PlayerBarControls, type PlayerBarModel } from './PlayerBar';
export { registerPlayerPanels } from './panels';
