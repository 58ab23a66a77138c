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

// Below this a file is parsed here at once: starting a worker costs more than the parse.
const SMALL_FILE_BYTES = 1 << 20;

function parseHere(bytes: ArrayBuffer): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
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
  let bytes: ArrayBuffer;
  try {
    // One buffer: reading the response in parts costs the window a turn per part, which took
    // seconds for tens of megabytes.
    const response = await fetch(address);
    if (!response.ok) return null;
    bytes = await response.arrayBuffer();
  } catch {
    return null;
  }
  if (bytes.byteLength < SMALL_FILE_BYTES) return parseHere(bytes);
  const worker = startWorker();
  if (!worker) return null;
  const result = collect(worker);
  // Handed over without a copy.
  worker.postMessage({ kind: 'bytes', bytes } satisfies JsonSliceRequest, [bytes]);
  return result;
}
