// The line between a worker host and its worker. In the app it runs through a sandboxed frame
// (sandbox-frame.ts); tests connect a host straight to a worker core.
import type { HostToWorker } from '../worker';

export interface WorkerChannel {
  /** Throws when the message cannot be posted. The buffers in `transfer` move to the worker. */
  post(message: HostToWorker, transfer?: ArrayBuffer[]): void;
  onMessage(listener: (data: unknown) => void): void;
  onError(listener: () => void): void;
  terminate(): void;
}

export type ChannelFactory = () => WorkerChannel;
