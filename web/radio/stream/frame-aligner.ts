// Cuts a live MP3 byte stream into runs of whole frames, so that every append to the media
// buffer starts and ends on a frame boundary, whatever the network's chunking.
import { findSync, id3Tag, readFrameHeader } from './mp3-frames';

export const LOCK_FRAMES = 3;
export const RESYNC_FRAMES = 2;
export const SCAN_LIMIT = 256 * 1024;
export const PENDING_LIMIT = 512 * 1024;

export class Mp3StreamError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'Mp3StreamError';
  }
}

export interface AlignedOutput {
  runs: Uint8Array[];
  /** Set on the push that locked: bytes dropped before the first frame. */
  lockedSkipped?: number;
}

function concat(a: Uint8Array, b: Uint8Array): Uint8Array {
  if (a.length === 0) return b;
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a, 0);
  joined.set(b, a.length);
  return joined;
}

export class Mp3FrameAligner {
  private pending: Uint8Array = new Uint8Array(0);
  private locked = false;
  private seconds = 0;

  /** Seconds of audio in the runs emitted so far. */
  get emittedSeconds(): number {
    return this.seconds;
  }

  push(chunk: Uint8Array): AlignedOutput {
    this.pending = concat(this.pending, chunk);
    const output: AlignedOutput = { runs: [] };
    if (!this.locked) {
      const skipped = this.lock();
      if (skipped === null) {
        this.checkLimits();
        return output;
      }
      output.lockedSkipped = skipped;
    }
    this.walk(output.runs);
    this.checkLimits();
    return output;
  }

  private lock(): number | null {
    const tag = id3Tag(this.pending);
    if (tag.kind === 'wait') return null;
    const from = tag.kind === 'tag' ? tag.length : 0;
    if (from > this.pending.length) return null;
    const sync = findSync(this.pending, from, LOCK_FRAMES);
    if (!sync || sync.result === 'need-more') return null;
    this.pending = this.pending.subarray(sync.offset);
    this.locked = true;
    return sync.offset;
  }

  private walk(runs: Uint8Array[]): void {
    let runStart = 0;
    let at = 0;
    const bytes = this.pending;
    const close = (end: number) => {
      if (end > runStart) runs.push(bytes.slice(runStart, end));
    };
    while (at + 4 <= bytes.length) {
      const header = readFrameHeader(bytes, at);
      if (header) {
        if (at + header.length > bytes.length) break;
        at += header.length;
        this.seconds += header.samples / header.sampleRate;
        continue;
      }
      close(at);
      const sync = findSync(bytes, at + 1, RESYNC_FRAMES);
      if (!sync) {
        this.pending = bytes.slice(Math.max(at, bytes.length - 3));
        return;
      }
      if (sync.result === 'need-more') {
        this.pending = bytes.slice(sync.offset);
        return;
      }
      at = sync.offset;
      runStart = at;
    }
    close(at);
    this.pending = bytes.slice(at);
  }

  private checkLimits(): void {
    if (!this.locked && this.pending.length > SCAN_LIMIT)
      throw new Mp3StreamError('MP3 frame sync exceeded scan limit');
    if (this.pending.length > PENDING_LIMIT) throw new Mp3StreamError('MP3 pending buffer exceeded limit');
  }
}
