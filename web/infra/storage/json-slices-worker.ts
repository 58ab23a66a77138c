// Reads a large JSON file off the window's thread: its request, its decoding and the walk over
// the text happen here, and the window gets the text back in slices (see json-slices.ts). A file
// of the asset protocol reaches a worker more slowly than the window (about 8 s against 6 s for
// 70 MB on a busy machine), but the window, when it asked for the file itself, was held for up
// to 1.7 s as the body completed, whether it took it as text, as one buffer or as a Blob.
import { sliceJsonObject, type JsonSlice } from './json-slices';
import { decodeUtf8 } from './utf8';

export type JsonSliceRequest = { kind: 'read'; address: string };
// 'lossy' comes before the slices when bytes that are no UTF-8 were replaced to make the text.
export type JsonSliceReply = JsonSlice | { kind: 'lossy' } | { kind: 'done' } | { kind: 'failed' };

const post = (reply: JsonSliceReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<JsonSliceRequest>) => {
  const request = event.data;
  if (request?.kind !== 'read' || typeof request.address !== 'string') return post({ kind: 'failed' });
  void read(request.address);
});

async function read(address: string): Promise<void> {
  try {
    const response = await fetch(address);
    if (!response.ok) return post({ kind: 'failed' });
    const { text, lossy } = decodeUtf8(await response.arrayBuffer());
    if (lossy) post({ kind: 'lossy' });
    sliceJsonObject(text, post);
    post({ kind: 'done' });
  } catch {
    post({ kind: 'failed' });
  }
}
