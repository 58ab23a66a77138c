/** Text of a file, and whether bytes that are no UTF-8 had to be replaced to make it. */
export type DecodedText = { text: string; lossy: boolean };

const strictDecoder = new TextDecoder('utf-8', { fatal: true });
const lenientDecoder = new TextDecoder('utf-8');

export function decodeUtf8(bytes: ArrayBuffer | Uint8Array): DecodedText {
  try {
    return { text: strictDecoder.decode(bytes), lossy: false };
  } catch {
    return { text: lenientDecoder.decode(bytes), lossy: true };
  }
}
