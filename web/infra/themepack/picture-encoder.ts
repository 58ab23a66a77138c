// A pack's picture becomes a data address in a worker of its own: turning a few megabytes into
// base64 takes the page's thread tens of milliseconds, which a list of packs repeats for each.
import { assetTypeOfBytes, bytesDataUrl } from '@web/themes';

const ENCODER_SOURCE = `onmessage = (event) => {
  const { id, type, buffer } = event.data;
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let start = 0; start < bytes.length; start += 32768)
    binary += String.fromCharCode(...bytes.subarray(start, start + 32768));
  postMessage({ id, url: 'data:' + type + ';base64,' + btoa(binary) });
};`;

let encoder: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, (url: string | null) => void>();

function startEncoder(): Worker | null {
  if (encoder !== undefined) return encoder;
  try {
    const address = URL.createObjectURL(new Blob([ENCODER_SOURCE], { type: 'text/javascript' }));
    encoder = new Worker(address);
    URL.revokeObjectURL(address);
    encoder.onmessage = (event: MessageEvent<{ id: number; url: string }>) => {
      waiting.get(event.data.id)?.(event.data.url);
      waiting.delete(event.data.id);
    };
    // A worker that fails leaves its callers to encode on the page, as without one.
    encoder.onerror = () => {
      encoder = null;
      for (const settle of waiting.values()) settle(null);
      waiting.clear();
    };
  } catch {
    encoder = null;
  }
  return encoder;
}

/**
 * `bytes` (of the file at `path`) as a data address, or null when the worker failed with them; the
 * bytes are handed over to it, not copied.
 */
export async function pictureDataUrl(path: string, bytes: Uint8Array): Promise<string | null> {
  const worker = startEncoder();
  if (!worker) return bytesDataUrl(path, bytes);
  const whole =
    bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  return new Promise<string | null>((settle) => {
    const id = nextId++;
    waiting.set(id, settle);
    worker.postMessage({ id, type: assetTypeOfBytes(path), buffer: whole.buffer }, [whole.buffer]);
  });
}
