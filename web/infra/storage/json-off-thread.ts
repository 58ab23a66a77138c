// The window's side of reading a large JSON file in a worker (json-slices-worker.ts).
import { toAssetUrl } from './file-url';
import { JsonObjectAssembler } from './json-slices';
import type { JsonSliceReply, JsonSliceRequest } from './json-slices-worker';

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./json-slices-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
}

// The whole file in one buffer, handed over without a copy: reading the response in parts costs
// the window a turn per part, and took seconds for tens of megabytes.
async function sendBytes(worker: Worker, response: Response): Promise<void> {
  const bytes = await response.arrayBuffer();
  worker.postMessage({ kind: 'bytes', bytes } satisfies JsonSliceRequest, [bytes]);
}

function collect(worker: Worker): Promise<Record<string, unknown> | null> {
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
  });
}

/**
 * The JSON object in the file at `path`, parsed a slice per turn of the event loop; null where
 * that cannot be done (no worker, no asset address, a missing file, text that is not a JSON
 * object), for the caller to read the file the usual way, which judges it as before.
 */
export async function readJsonObjectOffThread(path: string): Promise<Record<string, unknown> | null> {
  const address = toAssetUrl(path);
  if (!/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) return null;
  let response: Response;
  try {
    response = await fetch(address);
  } catch {
    return null;
  }
  if (!response.ok) return null;
  const worker = startWorker();
  if (!worker) {
    await response.body?.cancel().catch(() => undefined);
    return null;
  }
  const result = collect(worker);
  try {
    await sendBytes(worker, response);
  } catch {
    worker.terminate();
    return null;
  }
  return result;
}
