export { DEFAULT_WATCHDOG, LxWorkerHost } from './worker-host';
export type {
  HostBridge,
  SwitchOffReason,
  WatchdogOptions,
  WorkerDiagnostic,
  WorkerHostHooks,
  WorkerHostOptions,
} from './worker-host';
export type { ChannelFactory, WorkerChannel } from './channel';
export { LX_WORKER_HOST_KEY, createLxWorkerHost, installLxWorkerHost } from './create';
