// What every window's start-up shares: preparing the window and announcing its first frame.
export { prepareWindow } from './prepare-window';
export { markReady, markStartupStage } from './ready';
export { exposeForAutomation, underAutomation } from './automation';
