// Loaded first by every window: installs the UI services before the page's own start-up.
import '@web/styles/index.css';
import { injectBridges } from './inject';

injectBridges();

export { invoke, listen, emit, getCurrentWindowLabel } from './bridge';
export type { Unlisten } from './bridge';
