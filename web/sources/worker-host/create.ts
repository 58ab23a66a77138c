// The worker host as the app uses it: a sandboxed worker, and the desktop shell's bridge.
import { getShell, installService, invoke } from '@infra/index';
import { createSandboxedChannel } from './sandbox-frame';
import { LxWorkerHost, type HostBridge, type WorkerHostHooks } from './worker-host';

const shellBridge: HostBridge = {
  available: () => getShell() !== undefined,
  invoke: (command, args) => invoke(command, args),
};

export function createLxWorkerHost(hooks: WorkerHostHooks = {}): LxWorkerHost {
  return new LxWorkerHost(hooks, { channel: createSandboxedChannel, bridge: shellBridge });
}

export const LX_WORKER_HOST_KEY = '@infra/lx-worker-host' as const;

/** Makes the worker host reachable in the main window until the plugin manager owns it. */
export function installLxWorkerHost(): void {
  installService(LX_WORKER_HOST_KEY, { create: createLxWorkerHost });
}
