// The worker host as the app uses it: a sandboxed worker, and the desktop shell's bridge.
import { getShell, installService, invoke } from '@infra/index';
import { PLATFORM_HOST_OVERRIDE_KEY, automationHostOverride } from './platform-host-override';
import { createSandboxedChannel } from './sandbox-frame';
import { DEFAULT_WATCHDOG, LxWorkerHost, type HostBridge, type WorkerHostHooks } from './worker-host';

const shell = getShell();

// Bodies are fetched one after another, for every script of the window: several large bodies
// arriving at once were handled back to back on the page's thread (a WebSocket message each, or,
// from the app scheme, 8 KiB pieces), holding the window for as long as they all took.
let bodiesInTurn: Promise<unknown> = Promise.resolve();
function fetchBodyInTurn(ticket: string, port?: number): Promise<ArrayBuffer> {
  const body = bodiesInTurn.then(() => shell!.fetchAnswer!(ticket, port));
  bodiesInTurn = body.catch(() => undefined);
  return body;
}

const shellBridge: HostBridge = {
  available: () => getShell() !== undefined,
  invoke: (command, args) => invoke(command, args),
  ...(shell?.fetchAnswer ? { fetchBody: fetchBodyInTurn } : {}),
};

// Made once per window; null in every run that WebKitWebDriver did not start.
const hostOverride = automationHostOverride();

export function createLxWorkerHost(hooks: WorkerHostHooks = {}): LxWorkerHost {
  return new LxWorkerHost(hooks, {
    channel: createSandboxedChannel,
    bridge: shellBridge,
    watchdog: DEFAULT_WATCHDOG,
    ...(hostOverride ? { rewriteUrl: (url: string) => hostOverride.rewrite(url) } : {}),
  });
}

export const LX_WORKER_HOST_KEY = '@infra/lx-worker-host' as const;

/** Makes the worker host reachable in the main window until the plugin manager owns it. */
export function installLxWorkerHost(): void {
  installService(LX_WORKER_HOST_KEY, { create: createLxWorkerHost });
  if (hostOverride) installService(PLATFORM_HOST_OVERRIDE_KEY, hostOverride);
}
