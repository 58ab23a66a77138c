// The main window's side of reading a backup in a worker (backup-worker.ts).
import { toAssetUrl } from '../storage';
import { collectBackup, type BackupReply } from './backup-slices';
import type { BackupRequest } from './backup-worker';
import type { BackupDocument } from './format';

/**
 * The backup in the file at `path`, read, parsed and checked in a worker; null where that cannot
 * be done (no worker, no asset address, a file the worker cannot read), for the caller to read
 * the file the usual way. Rejects with the reason of a file that is not a backup of this app.
 */
export function readBackupOffThread(path: string, now: number): Promise<BackupDocument | null> {
  const address = toAssetUrl(path);
  if (!/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) return Promise.resolve(null);
  return inWorker({ address, now });
}

/**
 * The backup in a WebDAV server's answer, its text or its bytes (which move to the worker, and are
 * gone here), parsed and checked in a worker as a file is; null where no worker can do it, for the
 * caller to read the answer itself. Rejects as readBackup throws.
 */
export function readServerBackupOffThread(
  body: string | ArrayBuffer,
  now: number,
): Promise<BackupDocument | null> {
  return inWorker({ body, now }, typeof body === 'string' ? [] : [body]);
}

function inWorker(request: BackupRequest, transfer: Transferable[] = []): Promise<BackupDocument | null> {
  if (typeof Worker === 'undefined') return Promise.resolve(null);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./backup-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(null);
  }
  const { take, result } = collectBackup();
  // Each message only keeps its slice: the songs are made objects once all have come.
  worker.addEventListener('message', (event: MessageEvent<BackupReply>) => {
    if (take(event.data)) worker.terminate();
  });
  worker.addEventListener('error', () => {
    take({ kind: 'unread' });
    worker.terminate();
  });
  worker.postMessage(request, transfer);
  return result;
}
