// Reads a large JSON file off the window's thread: the bytes, their decoding and the walk over
// the text stay here; the window gets the text in slices (see json-slices.ts).
import { sliceJsonObject, type JsonSlice } from './json-slices';

export type JsonSliceReply = JsonSlice | { kind: 'done' } | { kind: 'failed' };

const post = (reply: JsonSliceReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<{ address?: unknown }>) => {
  const { address } = event.data ?? {};
  if (typeof address !== 'string') return post({ kind: 'failed' });
  void read(address);
});

async function read(address: string): Promise<void> {
  try {
    const response = await fetch(address);
    if (!response.ok) return post({ kind: 'failed' });
    sliceJsonObject(await response.text(), post);
    post({ kind: 'done' });
  } catch {
    post({ kind: 'failed' });
  }
}
