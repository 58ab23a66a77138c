import { describe, expect, it } from 'vitest';
import { Mp3FrameAligner, Mp3StreamError } from './frame-aligner';
import { readFrameHeader } from './mp3-frames';

// MPEG-1 Layer III, 128 kbps, 44100 Hz, no padding: 417-byte frames.
function frame(fill: number): Uint8Array {
  const bytes = new Uint8Array(417).fill(fill);
  bytes.set([0xff, 0xfb, 0x90, 0x64]);
  return bytes;
}

function join(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function id3(size: number): Uint8Array {
  const tag = new Uint8Array(10 + size);
  tag.set([
    0x49,
    0x44,
    0x33,
    4,
    0,
    0,
    (size >> 21) & 0x7f,
    (size >> 14) & 0x7f,
    (size >> 7) & 0x7f,
    size & 0x7f,
  ]);
  // A sync-like pattern inside the tag must not lock the stream.
  tag.set([0xff, 0xfb, 0x90, 0x64], 20);
  return tag;
}

const frames = (n: number, first = 1) => Array.from({ length: n }, (_, i) => frame(first + i));
const total = (runs: Uint8Array[]) => runs.reduce((n, r) => n + r.length, 0);

describe('MP3 frame headers', () => {
  it.each([
    ['MPEG-1 128 kbps 44.1 kHz', [0xff, 0xfb, 0x90, 0x64], 417],
    ['MPEG-1 with padding', [0xff, 0xfb, 0x92, 0x64], 418],
    ['MPEG-2 64 kbps 22.05 kHz', [0xff, 0xf3, 0x80, 0xc4], 208],
    ['MPEG-2.5 8 kbps 8 kHz', [0xff, 0xe3, 0x18, 0xc4], 72],
    ['reserved version', [0xff, 0xeb, 0x90, 0x64], null],
    ['Layer II', [0xff, 0xfd, 0x90, 0x64], null],
    ['free bitrate', [0xff, 0xfb, 0x00, 0x64], null],
    ['bad bitrate', [0xff, 0xfb, 0xf0, 0x64], null],
    ['reserved sample rate', [0xff, 0xfb, 0x9c, 0x64], null],
  ])('%s', (_what, bytes, length) => {
    expect(readFrameHeader(new Uint8Array(bytes), 0)?.length ?? null).toBe(length);
  });
});

describe('the frame aligner', () => {
  it('skips an ID3 tag split over chunks and emits whole frames only', () => {
    const aligner = new Mp3FrameAligner();
    const stream = join(id3(20_000), ...frames(10));
    const runs: Uint8Array[] = [];
    let skipped: number | undefined;
    for (let at = 0; at < stream.length; at += 1000) {
      const out = aligner.push(stream.subarray(at, at + 1000));
      runs.push(...out.runs);
      skipped ??= out.lockedSkipped;
    }
    expect(skipped).toBe(20_010);
    expect(runs.every((run) => run.length % 417 === 0)).toBe(true);
    // The last frame stays pending until the next header proves nothing follows inside it.
    expect(total(runs)).toBe(10 * 417);
    expect(aligner.emittedSeconds).toBeCloseTo((10 * 1152) / 44100, 5);
  });

  it('drops a corrupt run in the middle and resynchronises on the next two frames', () => {
    const aligner = new Mp3FrameAligner();
    const garbage = new Uint8Array(333).fill(0x11);
    const out = aligner.push(join(...frames(4), garbage, ...frames(4, 20), frame(99).subarray(0, 4)));
    expect(out.runs.map((r) => r.length)).toEqual([4 * 417, 4 * 417]);
    expect(out.runs[1][4]).toBe(20);
  });

  it('gives up on a stream with no frame within the scan limit', () => {
    const aligner = new Mp3FrameAligner();
    const noise = new Uint8Array(100 * 1024).fill(0x20);
    aligner.push(noise);
    aligner.push(noise);
    expect(() => aligner.push(noise)).toThrow(new Mp3StreamError('MP3 frame sync exceeded scan limit'));
  });
});
