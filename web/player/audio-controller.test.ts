import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WebAudioController, type RelayAddresses } from './audio-controller';
import { createAudioController } from './audio-controller-registry';
import type { HlsErrorData, HlsPlayerFactory, HlsRequestSetup } from './hls-player';
import { setPlaybackLogger } from './playback-log';
import { PlayerState, type MediaSource } from './player-state';
import { PlaybackError } from './time-window';

// An audio element whose clock and events the test moves by hand.
class FakeAudio extends EventTarget {
  preload = '';
  controls = true;
  paused = true;
  ended = false;
  seeking = false;
  currentTime = 0;
  duration = NaN;
  readyState = 0;
  networkState = 0;
  error: { code: number } | null = null;
  volume = 1;
  playbackRate = 1;
  defaultPlaybackRate = 1;
  nativeHls = false;
  playResult: () => Promise<void> = () => Promise.resolve();
  private attribute: string | null = null;

  get src(): string {
    return this.attribute ?? '';
  }
  set src(value: string) {
    this.attribute = value;
    this.readyState = 4;
  }
  getAttribute(name: string) {
    return name === 'src' ? this.attribute : null;
  }
  hasAttribute(name: string) {
    return name === 'src' && this.attribute !== null;
  }
  removeAttribute(name: string) {
    if (name === 'src') this.attribute = null;
  }
  load() {
    this.readyState = 0;
    this.error = null;
  }
  canPlayType(type: string) {
    return this.nativeHls && type.includes('mpegurl') ? 'maybe' : '';
  }
  play(): Promise<void> {
    this.paused = false;
    return this.playResult();
  }
  pause() {
    this.paused = true;
  }
  fire(name: string) {
    this.dispatchEvent(new Event(name));
  }
  /** The element starts playing and its clock reaches `to` seconds. */
  playTo(to: number) {
    if (this.paused) return;
    this.currentTime = to;
    this.fire('timeupdate');
  }
}

interface HlsDouble {
  setup: HlsRequestSetup;
  source?: string;
  manifestParsed?: () => void;
  error?: (data: HlsErrorData) => void;
  destroyed: boolean;
}

function makeHls(supported: boolean) {
  const players: HlsDouble[] = [];
  const factory: HlsPlayerFactory = {
    isSupported: () => supported,
    create(setup) {
      const double: HlsDouble = { setup, destroyed: false };
      players.push(double);
      return {
        onManifestParsed: (callback) => (double.manifestParsed = callback),
        onError: (callback) => (double.error = callback),
        attachMedia: () => {},
        loadSource: (address) => (double.source = address),
        destroy: () => (double.destroyed = true),
      };
    },
  };
  return { factory, players };
}

const readyRelay: RelayAddresses = {
  buildProxyUrl: (address, headers, publicOnly) =>
    `http://127.0.0.1:9/?${new URLSearchParams({
      url: address,
      ...(headers ? { headers: JSON.stringify(headers) } : {}),
      ...(publicOnly ? { publicOnly: '1' } : {}),
    })}`,
  buildFileUrl: (path) => `http://127.0.0.1:9/?${new URLSearchParams({ file: path })}`,
};
const absentRelay: RelayAddresses = { buildProxyUrl: (address) => address, buildFileUrl: () => null };

let audio: FakeAudio;
let hls: ReturnType<typeof makeHls>;
let fetchCopy: ReturnType<typeof vi.fn>;

function controllerWith(relay = readyRelay, hlsSupported = true) {
  audio = new FakeAudio();
  hls = makeHls(hlsSupported);
  fetchCopy = vi.fn(async () => new Response(new Blob(['abc']), { status: 200 }));
  return new WebAudioController({
    relay,
    hls: hls.factory,
    createElement: () => audio as unknown as HTMLAudioElement,
    fetch: fetchCopy as unknown as typeof fetch,
  });
}

const mp3: MediaSource = { url: 'https://cdn.example/a.mp3', quality: 'standard' };

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'] });
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:copy', revokeObjectURL: () => {} }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Starts a source and returns the start promise with its outcome captured. */
function start(controller: WebAudioController, media = mp3) {
  controller.setTrackSource(media, { platform: 'kw' });
  const outcome: { value?: 'ok' | unknown } = {};
  const signal = new AbortController();
  controller.playUntilProgress(signal.signal).then(
    () => (outcome.value = 'ok'),
    (error: unknown) => (outcome.value = error),
  );
  return { outcome, abort: () => signal.abort() };
}

describe('starting a source', () => {
  it('confirms the start only when the position moves after "playing"', async () => {
    const controller = controllerWith();
    const progressed = vi.fn();
    controller.on('progressed', progressed);
    const { outcome } = start(controller);
    expect(controller.playerState).toBe(PlayerState.Buffering);
    audio.fire('playing');
    audio.playTo(0.005);
    await vi.advanceTimersByTimeAsync(500);
    expect(outcome.value).toBeUndefined();
    audio.playTo(0.3);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toBe('ok');
    expect(progressed).toHaveBeenCalledTimes(1);
    expect(controller.playerState).toBe(PlayerState.Playing);
  });

  it.each([
    ['does not move at all', 0],
    ['moves by only 0.01 s', 0.01],
  ])('fails with startup-no-progress when the position %s within 2 s of "playing"', async (_name, to) => {
    const controller = controllerWith();
    const { outcome } = start(controller);
    await vi.advanceTimersByTimeAsync(5000);
    expect(outcome.value).toBeUndefined(); // no limit before "playing"
    audio.fire('playing');
    audio.playTo(to);
    await vi.advanceTimersByTimeAsync(1999);
    expect(outcome.value).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome.value).toEqual(new PlaybackError('media', { kind: 'startup-no-progress' }));
    expect(audio.paused).toBe(true);
    expect(controller.playerState).toBe(PlayerState.Paused);
  });

  it.each([
    ['AbortError', undefined],
    ['NotSupportedError', new PlaybackError('media', { kind: 'play-rejected', name: 'NotSupportedError' })],
  ])('treats a play refusal named %s by its kind', async (name, expected) => {
    const controller = controllerWith();
    audio.playResult = () => Promise.reject(new DOMException('no', name));
    const { outcome } = start(controller);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(expected);
  });

  it('reports a refusal that comes with an element error as that media error', async () => {
    const controller = controllerWith();
    audio.playResult = () => {
      audio.error = { code: 4 };
      return Promise.reject(new DOMException('unsupported', 'NotSupportedError'));
    };
    const { outcome } = start(controller);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(
      new PlaybackError('media', { kind: 'media-error', code: 4, network: false }),
    );
  });

  it('pauses and reports "blocked", not an error, when the web view wants a user gesture', async () => {
    const controller = controllerWith();
    const errors = vi.fn();
    const blocked = vi.fn();
    controller.on('error', errors);
    controller.on('blocked', blocked);
    audio.playResult = () => Promise.reject(new DOMException('gesture', 'NotAllowedError'));
    const { outcome } = start(controller);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(new PlaybackError('blocked'));
    expect(blocked).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
    expect(controller.playerState).toBe(PlayerState.Paused);
    expect(controller.hasSource).toBe(true);
  });

  it('clears the source when the start is cancelled', async () => {
    const controller = controllerWith();
    const { outcome, abort } = start(controller);
    abort();
    await vi.advanceTimersByTimeAsync(0);
    expect((outcome.value as Error).message).toBe('cancelled');
    expect(audio.getAttribute('src')).toBeNull();
  });
});

describe('failures while playing', () => {
  async function playing(controller: WebAudioController) {
    const { outcome } = start(controller);
    audio.fire('playing');
    audio.playTo(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toBe('ok');
  }

  it('reports a stall after 12 s without movement; a seek counts as movement', async () => {
    const controller = controllerWith();
    const errors: unknown[] = [];
    controller.on('error', (_reason, issue) => errors.push(issue));
    await playing(controller);
    await vi.advanceTimersByTimeAsync(8000);
    audio.fire('seeking');
    await vi.advanceTimersByTimeAsync(11000);
    expect(errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(errors).toEqual([{ kind: 'playback-stalled' }]);
    expect(controller.playerState).toBe(PlayerState.Paused);
  });

  it.each([
    [1, []],
    [2, [{ kind: 'media-error', code: 2, network: true }]],
    [4, [{ kind: 'media-error', code: 4, network: false }]],
  ])('handles an element error with code %i', async (code, expected) => {
    const controller = controllerWith();
    const errors: unknown[] = [];
    controller.on('error', (_reason, issue) => errors.push(issue));
    await playing(controller);
    audio.error = { code };
    audio.fire('error');
    audio.fire('error');
    expect(errors).toEqual(expected);
  });

  it('fails a source that ends before it ever moved', async () => {
    const controller = controllerWith();
    const { outcome } = start(controller);
    audio.fire('playing');
    audio.ended = true;
    audio.paused = true;
    audio.fire('ended');
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(new PlaybackError('media', { kind: 'startup-no-progress' }));
  });

  it('confirms a very short source whose end shows it moved, then reports the end', async () => {
    const controller = controllerWith();
    const order: string[] = [];
    controller.on('progressed', () => order.push('progressed'));
    controller.on('ended', () => order.push('ended'));
    const { outcome } = start(controller);
    audio.fire('playing');
    audio.currentTime = 0.8;
    audio.ended = true;
    audio.paused = true;
    audio.fire('ended');
    expect(order).toEqual(['progressed']);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toBe('ok');
    expect(order).toEqual(['progressed', 'ended']);
  });

  it('ignores late callbacks of a replaced source', async () => {
    const controller = controllerWith();
    const refusals: ((error: unknown) => void)[] = [];
    audio.playResult = () => new Promise((_resolve, reject) => refusals.push(reject));
    start(controller);
    controller.setTrackSource({ url: 'https://tv.example/live.m3u8' });
    const oldHls = hls.players[0];
    const errors = vi.fn();
    controller.on('error', errors);
    const second = start(controller);
    refusals[0](new DOMException('late', 'NotSupportedError'));
    oldHls.error?.({ type: 'networkError', details: 'manifestLoadError', fatal: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(oldHls.destroyed).toBe(true);
    expect(errors).not.toHaveBeenCalled();
    expect(refusals).toHaveLength(2);
    expect(second.outcome.value).toBeUndefined();
    expect(controller.hasSource).toBe(true);
  });
});

// WebKitGTK answers a seek, a resume or a rate change with "waiting" and may stay at HAVE_CURRENT_DATA
// without ever sending "playing" again, while the clock runs on.
describe('a clock that runs without "playing"', () => {
  async function playing(controller: WebAudioController) {
    const { outcome } = start(controller);
    audio.fire('playing');
    audio.playTo(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toBe('ok');
  }

  it('leaves buffering for playing when the clock moves after a seek and "waiting"', async () => {
    const controller = controllerWith();
    await playing(controller);
    controller.seekTo(20);
    audio.fire('seeking');
    audio.fire('waiting');
    audio.fire('seeked');
    expect(controller.playerState).toBe(PlayerState.Buffering);
    audio.playTo(20.5);
    expect(controller.playerState).toBe(PlayerState.Playing);
  });

  it('confirms a resumed start by the moving clock, and not while the element is paused', async () => {
    const controller = controllerWith();
    await playing(controller);
    controller.pause();
    audio.currentTime = 3;
    audio.fire('timeupdate');
    const progressed = vi.fn();
    controller.on('progressed', progressed);
    const signal = new AbortController();
    let outcome: unknown;
    controller.playUntilProgress(signal.signal).then(
      () => (outcome = 'ok'),
      (error: unknown) => (outcome = error),
    );
    audio.fire('waiting');
    expect(controller.playerState).toBe(PlayerState.Buffering);
    await vi.advanceTimersByTimeAsync(13000);
    expect(outcome).toBeUndefined(); // the clock has not moved: no start, no failure yet
    audio.playTo(3.6);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toBe('ok');
    expect(progressed).toHaveBeenCalledTimes(1);
    expect(controller.playerState).toBe(PlayerState.Playing);
    // The end of a start confirmed this way still reaches the player.
    const ended = vi.fn();
    controller.on('ended', ended);
    audio.ended = true;
    audio.paused = true;
    audio.fire('ended');
    expect(ended).toHaveBeenCalledTimes(1);
  });
});

describe('the status of a relayed stream that failed', () => {
  const asked: string[] = [];
  const relayKnowing = (answer: () => Promise<number | null>): RelayAddresses => ({
    ...readyRelay,
    upstreamStatus: (id) => {
      asked.push(id);
      return answer();
    },
  });

  it.each<[string, () => Promise<number | null>, Record<string, unknown>]>([
    ['an expired address', async () => 403, { kind: 'media-error', code: 4, network: false, status: 403 }],
    ['a server failure', async () => 503, { kind: 'media-error', code: 4, network: true, status: 503 }],
    ['a stream that was served', async () => 206, { kind: 'media-error', code: 4, network: false }],
    ['an address the relay refused itself', async () => 0, { kind: 'refused-address' }],
    ['an address that answered with a web page', async () => 1, { kind: 'not-audio' }],
    [
      'a relay that cannot tell',
      () => Promise.reject(new Error('no')),
      { kind: 'media-error', code: 4, network: false },
    ],
    [
      'a relay that does not answer',
      () => new Promise(() => {}),
      { kind: 'media-error', code: 4, network: false },
    ],
  ])('adds what the relay knows to the element error: %s', async (_name, answer, expected) => {
    asked.length = 0;
    const controller = controllerWith(relayKnowing(answer));
    const { outcome } = start(controller);
    audio.error = { code: 4 };
    audio.fire('error');
    audio.fire('error');
    await vi.advanceTimersByTimeAsync(2000);
    expect(outcome.value).toEqual(new PlaybackError('media', expected as never));
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatch(/:\d+$/);
  });

  it('asks nothing for a local file', async () => {
    asked.length = 0;
    const controller = controllerWith(relayKnowing(async () => 403));
    controller.setTrackSource({ url: 'asset://localhost/%2Fmusic%2Fa.mp3' });
    const signal = new AbortController();
    let outcome: unknown;
    controller.playUntilProgress(signal.signal).catch((error: unknown) => (outcome = error));
    audio.error = { code: 4 };
    audio.fire('error');
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toEqual(new PlaybackError('media', { kind: 'media-error', code: 4, network: false }));
    expect(asked).toEqual([]);
  });
});

describe('choosing the route', () => {
  const relayed = (src: string) => Object.fromEntries(new URL(src).searchParams);

  it.each<[string, MediaSource, RelayAddresses, Record<string, string>]>([
    [
      'remote media through the relay with its headers',
      { url: 'http://cdn.example/a.mp3', headers: { Referer: 'https://music.example/' }, userAgent: 'UA/1' },
      readyRelay,
      {
        url: 'http://cdn.example/a.mp3',
        headers: '{"Referer":"https://music.example/","User-Agent":"UA/1"}',
      },
    ],
    [
      'credentials moved into a Basic header',
      { url: 'https://us%20er:p%C3%A4ss@cdn.example/a.mp3' },
      readyRelay,
      { url: 'https://cdn.example/a.mp3', headers: `{"Authorization":"Basic ${btoa('us er:päss')}"}` },
    ],
    [
      'credentials outside Latin-1 left in the address',
      { url: 'https://%E7%94%A8:pw@cdn.example/a.mp3' },
      readyRelay,
      { url: 'https://%E7%94%A8:pw@cdn.example/a.mp3' },
    ],
    [
      'public-only sources keep the flag',
      { url: 'https://radio.example/stream', publicOnly: true },
      readyRelay,
      { url: 'https://radio.example/stream', publicOnly: '1' },
    ],
    [
      'a local file through the file route',
      { url: 'asset://localhost/%2Fmusic%2F%E6%AD%8C%20a.mp3' },
      readyRelay,
      { file: '/music/歌 a.mp3' },
    ],
  ])('%s', (_name, media, relay, query) => {
    const controller = controllerWith(relay);
    controller.setTrackSource(media);
    expect(relayed(audio.src)).toEqual(query);
  });

  it('plays the address unchanged while the relay is unknown and no headers are needed', () => {
    const controller = controllerWith(absentRelay);
    controller.setTrackSource(mp3);
    expect(audio.src).toBe(mp3.url);
  });

  // Only the relay checks where a held address leads: without it nothing is fetched at all.
  it.each([
    ['a stream', { url: mp3.url, publicOnly: true }],
    ['a stream with headers', { url: mp3.url, headers: { Referer: 'r' }, publicOnly: true }],
  ])('fetches nothing of a public-only source while the relay is unknown: %s', async (_name, media) => {
    const controller = controllerWith(absentRelay);
    const { outcome } = start(controller, media);
    await vi.advanceTimersByTimeAsync(0);
    expect(audio.getAttribute('src')).toBeNull();
    expect(fetchCopy).not.toHaveBeenCalled();
    expect(hls.players).toHaveLength(0);
    expect(outcome.value).toBeInstanceOf(PlaybackError);
  });

  it('refuses a public-only HLS list while the relay is unknown', () => {
    const controller = controllerWith(absentRelay);
    expect(() =>
      controller.setTrackSource({ url: 'https://tv.example/live.m3u8', publicOnly: true }),
    ).toThrow(PlaybackError);
    expect(hls.players).toHaveLength(0);
    expect(audio.getAttribute('src')).toBeNull();
  });

  it('fetches a copy with the headers while the relay is unknown', async () => {
    const controller = controllerWith(absentRelay);
    const { outcome } = start(controller, { url: mp3.url, headers: { Referer: 'r' } });
    expect(audio.getAttribute('src')).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchCopy).toHaveBeenCalledWith(mp3.url, expect.objectContaining({ headers: { Referer: 'r' } }));
    expect(audio.src).toBe('blob:copy');
    expect(audio.paused).toBe(false);
    expect(outcome.value).toBeUndefined();
  });

  it.each([
    [404, { kind: 'fetch-error', status: 404, network: false }],
    [503, { kind: 'fetch-error', status: 503, network: true }],
  ])('fails a fetched copy answered with %i', async (status, issue) => {
    const controller = controllerWith(absentRelay);
    fetchCopy.mockResolvedValue(new Response('', { status }));
    const { outcome } = start(controller, { url: mp3.url, headers: { Referer: 'r' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(new PlaybackError('media', issue as never));
  });

  it('plays HLS through hls.js, with every request relayed, and starts once the manifest is read', async () => {
    const controller = controllerWith();
    const { outcome } = start(controller, {
      url: 'https://tv.example/LIVE/Index.M3U8',
      headers: { Referer: 'r' },
    });
    const [player] = hls.players;
    expect(player.source).toBe('https://tv.example/LIVE/Index.M3U8');
    const toRelay = (player.setup as { relay: (address: string) => string }).relay;
    expect(relayed(toRelay('https://tv.example/LIVE/seg1.ts'))).toEqual({
      url: 'https://tv.example/LIVE/seg1.ts',
      headers: '{"Referer":"r"}',
    });
    player.manifestParsed?.();
    player.error?.({ type: 'networkError', details: 'fragLoadError', fatal: true, response: { code: 403 } });
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome.value).toEqual(
      new PlaybackError('media', {
        kind: 'hls-error',
        type: 'networkError',
        details: 'fragLoadError',
        status: 403,
        network: true,
      }),
    );
  });

  it('keeps addresses, tokens and signatures out of the playback records', async () => {
    const written: string[] = [];
    const keep = (...args: unknown[]) => written.push(JSON.stringify(args));
    setPlaybackLogger({ debug: keep, info: keep, warn: keep, error: keep });
    try {
      const controller = controllerWith();
      start(controller, {
        url: 'https://user:pw@tv.example/live.m3u8?sign=SECRET1',
        headers: { Cookie: 'SECRET2' },
      });
      const [player] = hls.players;
      const relayAddress = (player.setup as { relay: (address: string) => string }).relay(
        'https://tv.example/seg.ts?token=SECRET3',
      );
      player.error?.({
        type: 'networkError',
        details: 'fragLoadError',
        fatal: true,
        url: relayAddress,
        response: { code: 502, text: relayAddress },
      } as never);
      await vi.advanceTimersByTimeAsync(0);
      expect(written.join('\n')).toContain('hls-error');
      expect(written.join('\n')).not.toMatch(/SECRET|127\.0\.0\.1|user:pw/);
    } finally {
      setPlaybackLogger(null);
    }
  });

  it.each([
    ['plays natively without headers', true, undefined, 'native'],
    ['cannot play with headers', true, { Referer: 'r' }, 'unsupported'],
    ['cannot play without native support', false, undefined, 'unsupported'],
  ])('without media source extensions, HLS %s', (_name, native, headers, expected) => {
    const controller = controllerWith(readyRelay, false);
    audio.nativeHls = native;
    const media = { url: 'https://tv.example/a.m3u8', headers };
    if (expected === 'native') {
      controller.setTrackSource(media);
      expect(audio.src).toBe(media.url);
    } else {
      expect(() => controller.setTrackSource(media)).toThrow(
        new PlaybackError('media', { kind: 'unsupported-resource' }),
      );
      expect(controller.hasSource).toBe(false);
    }
  });
});

it('knows only the "web-audio" controller', () => {
  expect(() => createAudioController('native', { relay: absentRelay })).toThrow(
    'Unknown audio controller: native',
  );
});
