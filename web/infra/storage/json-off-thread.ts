// The window's side of reading a large JSON file in a worker (json-slices-worker.ts).
import { toAssetUrl } from './file-url';
import { JsonObjectAssembler } from './json-slices';
import type { JsonSliceReply } from './json-slices-worker';

/**
 * The JSON object in the file at `path`, parsed a slice per turn of the event loop; null where
 * that cannot be done (no worker, no asset address, a missing file, text that is not a JSON
 * object), for the caller to read the file the usual way, which judges it as before.
 */
export function readJsonObjectOffThread(path: string): Promise<Record<string, unknown> | null> {
  const address = toAssetUrl(path);
  if (typeof Worker === 'undefined' || !/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) {
    return Promise.resolve(null);
  }
  let worker: Worker;
  try {
    worker = new Worker(new URL('./json-slices-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(null);
  }
  return new Promise((resolve) => {
    const assembler = new JsonObjectAssembler();
    let ended = false;
    const end = (value: Record<string, unknown> | null) => {
      ended = true;
      worker.terminate();
      resolve(value);
    };
    worker.addEventListener('message', (event: MessageEvent<JsonSliceReply>) => {
      if (ended) return;
      const reply = event.data;
      try {
        if (reply.kind === 'done') end(assembler.finish());
        else if (reply.kind === 'failed') end(null);
        else assembler.take(reply);
      } catch {
        end(null);
      }
    });
    worker.addEventListener('error', () => end(null));
    worker.postMessage({ address });
  });
}
