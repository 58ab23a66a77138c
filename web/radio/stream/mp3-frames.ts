// MPEG audio Layer III frame headers (ISO/IEC 11172-3 and 13818-3): enough to find whole frames in
// a live byte stream.

export interface Mp3FrameHeader {
  length: number;
  sampleRate: number;
  samples: number;
  channels: number;
}

const BITRATES_V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const BITRATES_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const SAMPLE_RATES: Record<number, number[]> = {
  3: [44100, 48000, 32000],
  2: [22050, 24000, 16000],
  0: [11025, 12000, 8000],
};

export function readFrameHeader(bytes: Uint8Array, offset: number): Mp3FrameHeader | null {
  if (offset + 4 > bytes.length) return null;
  const b1 = bytes[offset + 1];
  const b2 = bytes[offset + 2];
  if (bytes[offset] !== 0xff || (b1 & 0xe0) !== 0xe0) return null;
  const version = (b1 >> 3) & 0x03;
  const layer = (b1 >> 1) & 0x03;
  if (version === 1 || layer !== 1) return null;
  const bitrateIndex = b2 >> 4;
  const rateIndex = (b2 >> 2) & 0x03;
  if (bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const bitrate = (mpeg1 ? BITRATES_V1 : BITRATES_V2)[bitrateIndex];
  const sampleRate = SAMPLE_RATES[version][rateIndex];
  const padding = (b2 >> 1) & 0x01;
  const length = Math.floor(((mpeg1 ? 144 : 72) * bitrate * 1000) / sampleRate) + padding;
  if (length < 4) return null;
  const channels = bytes[offset + 3] >> 6 === 3 ? 1 : 2;
  return { length, sampleRate, samples: mpeg1 ? 1152 : 576, channels };
}

export type RunResult = 'ok' | 'need-more' | 'invalid';

/** Whether `count` frames follow one another from `offset`. */
export function frameRun(bytes: Uint8Array, offset: number, count: number): RunResult {
  let at = offset;
  for (let i = 0; i < count; i += 1) {
    if (at + 4 > bytes.length) return 'need-more';
    const header = readFrameHeader(bytes, at);
    if (!header) return 'invalid';
    at += header.length;
  }
  return 'ok';
}

/** The first offset from `from` where a run of `count` frames is ok or may still be. */
export function findSync(
  bytes: Uint8Array,
  from: number,
  count: number,
): { offset: number; result: 'ok' | 'need-more' } | null {
  for (let at = from; at < bytes.length; at += 1) {
    if (bytes[at] !== 0xff) continue;
    if (at + 1 < bytes.length && (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const result = frameRun(bytes, at, count);
    if (result !== 'invalid') return { offset: at, result };
  }
  return null;
}

export type Id3Result = { kind: 'wait' } | { kind: 'none' } | { kind: 'tag'; length: number };

/** An ID3v2 tag at the start of the stream. */
export function id3Tag(bytes: Uint8Array): Id3Result {
  if (bytes.length < 3) {
    const asText = String.fromCharCode(...bytes);
    return asText === '' || 'ID3'.startsWith(asText) ? { kind: 'wait' } : { kind: 'none' };
  }
  if (bytes[0] !== 0x49 || bytes[1] !== 0x44 || bytes[2] !== 0x33) return { kind: 'none' };
  if (bytes.length < 10) return { kind: 'wait' };
  const size = [bytes[6], bytes[7], bytes[8], bytes[9]];
  if (size.some((b) => b >= 128)) return { kind: 'none' };
  return { kind: 'tag', length: 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3]) };
}
