import { invoke } from './bridge';

export interface AppPath {
  defaultDownloadPath: string;
  temp: string;
  userData: string;
  res: string;
}

export interface GlobalContext {
  appVersion: string;
  appPath: AppPath;
  platform: string;
  wayland: boolean;
  isWin10OrAbove: boolean;
}

declare global {
  interface Window {
    globalContext: GlobalContext;
  }
}

const READY_TIMEOUT_MS = 3000;

function platformFromUserAgent(): string {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (/windows/i.test(agent)) return 'win32';
  if (agent.includes('Macintosh')) return 'darwin';
  return 'linux';
}

function defaults(): GlobalContext {
  const platform = platformFromUserAgent();
  return {
    appVersion: '1.0.20',
    appPath: { defaultDownloadPath: '', temp: '', userData: '', res: '' },
    platform,
    wayland: false,
    isWin10OrAbove: platform === 'win32',
  };
}

// Every module of a window reads the same object: through this binding, `window.globalContext`
// or the bare global.
export let globalContext: GlobalContext = defaults();

function install(context: GlobalContext): void {
  globalContext = context;
  if (typeof window !== 'undefined') window.globalContext = context;
}

let markReady: () => void = () => {};
const ready = new Promise<void>((resolve) => {
  markReady = resolve;
});
let markAnswered: () => void = () => {};
const answered = new Promise<void>((resolve) => {
  markAnswered = resolve;
});
let asked = false;

install(globalContext);
// Stores waiting for paths must not hang on a host that never answers.
setTimeout(() => markReady(), READY_TIMEOUT_MS);

export function whenGlobalContextReady(): Promise<void> {
  return ready;
}

/**
 * Settles when the host has answered (or refused) the context call. Readiness stops waiting after
 * 3 s; on a busy machine the answer can come later, and a reader that cannot go on with the
 * defaults (an empty data folder) waits for it here. Before the call is made it is readiness.
 */
export function whenGlobalContextAnswered(): Promise<void> {
  return asked ? answered : ready;
}

export async function initGlobalContext(): Promise<void> {
  install(defaults());
  asked = true;
  try {
    const reply = await invoke<unknown>('global_context_get');
    if (reply && typeof reply === 'object' && !Array.isArray(reply)) Object.assign(globalContext, reply);
  } catch {
    // The defaults stay; readiness must still come.
  }
  markReady();
  markAnswered();
}
