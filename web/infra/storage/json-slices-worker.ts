// Reads a large JSON file off the window's thread: the window hands over the file's bytes (a
// worker's own request for a file of the app's asset protocol crawls: tens of megabytes took
// seconds), and their decoding and the walk over the text happen here; the window gets the text
// back in slices (see json-slices.ts).
import { sliceJsonObject, type JsonSlice } from './json-slices';

export type JsonSliceRequest = { kind: 'bytes'; bytes: ArrayBuffer };
export type JsonSliceReply = JsonSlice | { kind: 'done' } | { kind: 'failed' };

const post = (reply: JsonSliceReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<JsonSliceRequest>) => {
  const request = event.data;
  try {
    if (request?.kind !== 'bytes') return post({ kind: 'failed' });
    const text = new TextDecoder().decode(request.bytes);
    sliceJsonObject(text, post);
    post({ kind: 'done' });
  } catch {
    post({ kind: 'failed' });
  }
});
