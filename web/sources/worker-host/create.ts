// The worker host as the app uses it: a sandboxed worker, and the desktop shell's bridge.
import { getShell, installService, invoke } from '@infra/index';
import { PLATFORM_HOST_OVERRIDE_KEY, automationHostOverride } from './platform-host-override';
import { createSandboxedChannel } from './sandbox-frame';
import { DEFAULT_WATCHDOG, LxWorkerHost, type HostBridge, type WorkerHostHooks } from './worker-host';

const shell = getShell();
const shellBridge: HostBridge = {
  available: () => getShell() !== undefined,
  invoke: (command, args) => invoke(command, args),
  ...(shell?.fetchAnswer ? { fetchBody: (ticket: string) => shell.fetchAnswer!(ticket) } : {}),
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
