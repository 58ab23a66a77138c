// The window's side of reading a large JSON file in a worker (json-slices-worker.ts).
import { toAssetUrl } from './file-url';
import { JsonObjectAssembler, type JsonSlice } from './json-slices';
import { nextTurn } from './next-turn';
import type { JsonSliceReply, JsonSliceRequest } from './json-slices-worker';

// Left in a parsed slice's place, so that its text can be collected.
const EMPTY_SLICE: JsonSlice = { kind: 'member', key: '', text: '' };

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./json-slices-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
}

// The worker's slices arrive faster than they are parsed, and every message queued in the
// window's event loop runs before a task posted after it: each message only queues its slice, and
// the slices are parsed one per turn of the loop, after whatever else came in meanwhile.
export type SlicedObject = { value: Record<string, unknown>; lossy: boolean };

function collect(worker: Worker): Promise<SlicedObject | null> {
  return new Promise((resolve) => {
    const assembler = new JsonObjectAssembler();
    const queued: JsonSlice[] = [];
    let parsed = 0;
    let sent = false;
    let parsing = false;
    let ended = false;
    let lossy = false;
    const end = (value: Record<string, unknown> | null) => {
      if (ended) return;
      ended = true;
      worker.terminate();
      resolve(value && { value, lossy });
    };
    const parseQueued = async () => {
      if (parsing) return;
      parsing = true;
      try {
        while (parsed < queued.length && !ended) {
          assembler.take(queued[parsed]);
          queued[parsed++] = EMPTY_SLICE;
          await nextTurn();
        }
        if (sent) end(assembler.finish());
      } catch {
        end(null);
      }
      parsing = false;
    };
    worker.addEventListener('message', (event: MessageEvent<JsonSliceReply>) => {
      const reply = event.data;
      if (reply.kind === 'failed') return end(null);
      if (reply.kind === 'lossy') {
        lossy = true;
        return;
      }
      if (reply.kind === 'done') sent = true;
      else queued.push(reply);
      void parseQueued();
    });
    worker.addEventListener('error', () => end(null));
  });
}

/**
 * The JSON object in the file at `path`, parsed a slice per turn of the event loop, and whether
 * bytes that are no UTF-8 were replaced to read it; null where
 * that cannot be done (no worker, no asset address, a missing file, text that is not a JSON
 * object), for the caller to read the file the usual way, which judges it as before.
 */
export async function readJsonObjectOffThread(path: string): Promise<SlicedObject | null> {
  const address = toAssetUrl(path);
  if (!/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) return null;
  const worker = startWorker();
  if (!worker) return null;
  const result = collect(worker);
  worker.postMessage({ kind: 'read', address } satisfies JsonSliceRequest);
  return result;
}
