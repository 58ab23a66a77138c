// Plays a live MP3 stream through media source extensions: the bytes are read from the relay,
// cut into whole frames and appended in sequence mode, with a bounded window kept in the buffer.
import { Mp3FrameAligner, Mp3StreamError } from './frame-aligner';
import { RadioStreamError, isRefusedAddress, type RadioFailureReason } from './reasons';

export const STARTUP_BUFFER_SECONDS = 4;
const WINDOW_SECONDS = 60;
const KEEP_BEHIND_SECONDS = 30;

export interface Mp3MseCallbacks {
  startPlayback(): void;
  fail(reason: RadioFailureReason, status?: number): void;
  diagnostic(stage: string, fields: Record<string, unknown>): void;
}

function failureOf(error: unknown): RadioStreamError | null {
  if (error instanceof RadioStreamError) return error;
  const name = (error as { name?: unknown } | null)?.name;
  if (name === 'AbortError') return null;
  if (error instanceof Mp3StreamError || name === 'QuotaExceededError')
    return new RadioStreamError('unreadable');
  return new RadioStreamError('network');
}

function statusReason(status: number): RadioFailureReason {
  if (status === 404 || status === 410) return 'unavailable';
  if (status === 408 || status === 504) return 'timeout';
  return 'network';
}

const REFUSAL_READ_LIMIT = 256;

// The relay's own refusal is a short plain text; a station's 403 page is cut, not read whole.
async function openingText(response: Response): Promise<string> {
  const reader = response.body?.getReader();
  if (!reader) return '';
  const parts: Uint8Array[] = [];
  let size = 0;
  try {
    while (size <= REFUSAL_READ_LIMIT) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.byteLength;
    }
  } catch {
    return '';
  } finally {
    void reader.cancel().catch(() => {});
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.byteLength;
  }
  return size > REFUSAL_READ_LIMIT ? '' : new TextDecoder().decode(bytes);
}

async function refusal(response: Response): Promise<RadioStreamError> {
  if (response.status === 403 && isRefusedAddress(403, await openingText(response)))
    return new RadioStreamError('private-address', 403);
  return new RadioStreamError(statusReason(response.status), response.status);
}

export class Mp3MseStream {
  private readonly source: MediaSource;
  private readonly objectUrl: string;
  private readonly fetchAbort = new AbortController();
  private readonly aligner = new Mp3FrameAligner();
  private buffer: SourceBuffer | null = null;
  private started = false;
  private done = false;
  private status: number | undefined;
  private firstAppend = true;
  private wake: (() => void) | null = null;
  private readonly onPlaying = () => {
    this.wake?.();
    this.wake = null;
  };

  constructor(
    private readonly element: HTMLAudioElement,
    private readonly address: string,
    private readonly callbacks: Mp3MseCallbacks,
  ) {
    this.source = new MediaSource();
    this.objectUrl = URL.createObjectURL(this.source);
    this.source.addEventListener('sourceopen', this.onOpen, { once: true });
    element.addEventListener('playing', this.onPlaying);
    element.preload = 'auto';
    element.src = this.objectUrl;
  }

  dispose(): void {
    this.done = true;
    this.fetchAbort.abort();
    this.source.removeEventListener('sourceopen', this.onOpen);
    this.element.removeEventListener('playing', this.onPlaying);
    this.buffer?.removeEventListener('error', this.onBufferError);
    this.wake?.();
    URL.revokeObjectURL(this.objectUrl);
  }

  private readonly onOpen = () => {
    if (this.done) return;
    try {
      this.buffer = this.source.addSourceBuffer('audio/mpeg');
      this.buffer.mode = 'sequence';
      this.buffer.addEventListener('error', this.onBufferError);
    } catch {
      this.failWith(new RadioStreamError('unreadable'));
      return;
    }
    try {
      this.source.duration = Infinity;
    } catch {
      // Some engines refuse an infinite duration; the stream plays all the same.
    }
    this.pump().catch((error: unknown) => this.failWith(failureOf(error)));
  };

  private readonly onBufferError = () => this.failWith(new RadioStreamError('unreadable'));

  private failWith(error: RadioStreamError | null): void {
    if (this.done || error === null) return;
    this.callbacks.diagnostic('failed', { reason: error.reason, status: error.status ?? this.status });
    this.dispose();
    this.callbacks.fail(error.reason, error.status ?? this.status);
  }

  private async pump(): Promise<void> {
    const response = await fetch(this.address, {
      cache: 'no-store',
      credentials: 'omit',
      signal: this.fetchAbort.signal,
    });
    this.status = response.status;
    this.callbacks.diagnostic('response', { status: response.status });
    if (!response.ok) throw await refusal(response);
    if (!response.body) throw new RadioStreamError('unreadable', response.status);
    const reader = response.body.getReader();
    let first = true;
    for (;;) {
      await this.whilePaused();
      if (this.done) return;
      const { done, value } = await reader.read();
      if (this.done) return;
      if (done) throw new RadioStreamError('network', this.status);
      if (first) {
        first = false;
        this.callbacks.diagnostic('first-byte', { bytes: value.byteLength });
      }
      const output = this.aligner.push(value);
      if (output.lockedSkipped !== undefined) {
        const bytes = output.runs.reduce((sum, run) => sum + run.byteLength, 0);
        this.callbacks.diagnostic('locked', { skippedBytes: output.lockedSkipped, outputBytes: bytes });
      }
      for (const run of output.runs) await this.append(run);
      this.checkStartup();
    }
  }

  // A paused live stream takes no data, so it holds no memory while it waits.
  private whilePaused(): Promise<void> {
    if (!this.started || !this.element.paused || this.done) return Promise.resolve();
    return new Promise((resolve) => (this.wake = resolve));
  }

  private async append(run: Uint8Array): Promise<void> {
    const buffer = this.buffer;
    if (!buffer || this.done) return;
    await this.updated(buffer);
    buffer.appendBuffer(run as Uint8Array<ArrayBuffer>);
    await this.updated(buffer);
    if (this.firstAppend) {
      this.firstAppend = false;
      this.callbacks.diagnostic('first-append', { bytes: run.byteLength });
    }
    await this.trim(buffer);
  }

  private updated(buffer: SourceBuffer): Promise<void> {
    if (!buffer.updating) return Promise.resolve();
    return new Promise((resolve) => buffer.addEventListener('updateend', () => resolve(), { once: true }));
  }

  private bufferedSeconds(): number {
    const ranges = this.buffer?.buffered;
    if (!ranges || ranges.length === 0) return 0;
    return ranges.end(ranges.length - 1) - ranges.start(0);
  }

  private checkStartup(): void {
    if (this.started || this.done) return;
    const seconds = this.bufferedSeconds();
    if (seconds < STARTUP_BUFFER_SECONDS) return;
    this.started = true;
    this.callbacks.diagnostic('startup-ready', {
      bufferedSeconds: Math.round(seconds * 10) / 10,
      startupBufferSeconds: STARTUP_BUFFER_SECONDS,
    });
    this.callbacks.startPlayback();
  }

  private async trim(buffer: SourceBuffer): Promise<void> {
    const ranges = buffer.buffered;
    if (ranges.length === 0) return;
    const start = ranges.start(0);
    const end = ranges.end(ranges.length - 1);
    if (end - start <= WINDOW_SECONDS) return;
    const cut = Math.min(this.element.currentTime - KEEP_BEHIND_SECONDS, end - 1);
    if (cut <= start) return;
    buffer.remove(start, cut);
    await this.updated(buffer);
  }
}
