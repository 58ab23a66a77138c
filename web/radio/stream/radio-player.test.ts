import { getDefaultStore } from 'jotai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HlsPlayerFactory } from '@web/player';
import type { RadioMusicItem, StreamLine } from '../directories';
import { RadioPlayer, radioPlayerAtom } from './radio-player';

// An audio element the test drives: it plays only when the test says so.
class FakeAudio extends EventTarget {
  src = '';
  preload = '';
  muted = false;
  volume = 1;
  paused = true;
  ended = false;
  error: { code: number } | null = null;
  currentTime = 0;
  play = vi.fn(async () => {
    this.paused = false;
  });
  pause = vi.fn(() => {
    this.paused = true;
  });
  load = vi.fn();
  removeAttribute = vi.fn(() => {
    this.src = '';
  });
  canPlayType = () => '';
  emit(name: string) {
    this.dispatchEvent(new Event(name));
  }
}

const station: RadioMusicItem = {
  platform: 'radio-browser',
  id: '96062a7b-0601-11e8-ae97-52543be04c81',
  title: 'Station',
  artist: '',
  album: '',
  radioBrowser: {
    country: '',
    countryCode: '',
    language: '',
    tags: [],
    codec: 'AAC',
    bitrate: 64,
    clickCount: 0,
    clickTrend: 0,
    votes: 0,
  },
};
const lines: StreamLine[] = [
  { url: 'https://a.example/live', isHls: false },
  { url: 'https://b.example/live', isHls: false },
];
const noHls: HlsPlayerFactory = { isSupported: () => false, create: () => Promise.reject() as never };

function setup(resolved: StreamLine[][] = [lines], refused?: (url: string) => Promise<boolean>) {
  const audios: FakeAudio[] = [];
  const music = { isPlaying: vi.fn(() => true), pause: vi.fn() };
  const history = { record: vi.fn(async () => {}) };
  const invalidate = vi.fn(async () => {});
  const resolve = vi.fn(async () => resolved.shift() ?? lines);
  const player = new RadioPlayer({
    resolve,
    invalidate,
    relay: {
      isReady: () => true,
      address: (url) => `http://127.0.0.1:1/?url=${encodeURIComponent(url)}`,
      refused,
    },
    hls: noHls,
    music,
    history,
    createAudio: () => {
      const audio = new FakeAudio();
      audios.push(audio);
      return audio as unknown as HTMLAudioElement;
    },
    mseAcceptsMp3: () => false,
  });
  const audioFor = (line: StreamLine) =>
    audios.filter((a) => decodeURIComponent(a.src.split('url=')[1] ?? '') === line.url).at(-1);
  return { player, audios, audioFor, music, history, invalidate, resolve };
}

const snapshot = () => getDefaultStore().get(radioPlayerAtom);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the radio player', () => {
  it('tries the second line when the first hangs past the hedge, and keeps the one that plays', async () => {
    const { player, audios, audioFor, music, history } = setup();
    const playing = player.play(station);
    await vi.advanceTimersByTimeAsync(3499);
    expect(audioFor(lines[1])).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    const second = audioFor(lines[1]);
    second?.emit('playing');
    await expect(playing).resolves.toBe(true);
    expect(audios[0].pause).toHaveBeenCalled();
    expect(audios[0].src).toBe('');
    expect(second?.muted).toBe(false);
    expect(snapshot()).toMatchObject({ state: 'playing', station });
    expect(music.pause).toHaveBeenCalled();
    expect(history.record).toHaveBeenCalledWith(station);
  });

  it('fails with the worst reason when every line fails', async () => {
    const { player, audios, invalidate } = setup();
    const playing = player.play(station);
    await vi.advanceTimersByTimeAsync(0);
    audios[0].error = { code: 2 };
    audios[0].emit('error');
    await vi.advanceTimersByTimeAsync(0);
    // The second line never answers: its start time-out is the worse reason.
    await vi.advanceTimersByTimeAsync(7000);
    await expect(playing).resolves.toBe(false);
    expect(snapshot()).toMatchObject({ state: 'error', reason: 'timeout' });
    expect(invalidate).toHaveBeenCalled();
  });

  it.each<[string, (url: string) => Promise<boolean>, string]>([
    ['refused by the relay', async () => true, 'private-address'],
    ['not refused', async () => false, 'network'],
    ['of a relay that does not answer', () => new Promise(() => {}), 'network'],
  ])('names a failed plain stream %s', async (_name, refused, reason) => {
    const { player, audios } = setup([[lines[0]]], refused);
    const playing = player.play(station);
    await vi.advanceTimersByTimeAsync(0);
    audios[0].error = { code: 2 };
    audios[0].emit('error');
    await vi.advanceTimersByTimeAsync(2000);
    await expect(playing).resolves.toBe(false);
    expect(snapshot()).toMatchObject({ state: 'error', reason });
  });

  it('recovers once on the alternate line after a stall, and fails on the second stall', async () => {
    const { player, audioFor } = setup();
    const playing = player.play(station);
    await vi.advanceTimersByTimeAsync(0);
    audioFor(lines[0])?.emit('playing');
    await expect(playing).resolves.toBe(true);

    audioFor(lines[0])?.emit('waiting');
    expect(snapshot().state).toBe('buffering');
    await vi.advanceTimersByTimeAsync(7500);
    const alternate = audioFor(lines[1]);
    expect(alternate).toBeDefined();
    alternate?.emit('playing');
    await vi.advanceTimersByTimeAsync(0);
    expect(snapshot().state).toBe('playing');

    alternate?.emit('waiting');
    await vi.advanceTimersByTimeAsync(7500);
    expect(snapshot()).toMatchObject({ state: 'error', reason: 'timeout' });
  });

  it('discards a superseded session and reports a look-up failure without lines', async () => {
    const { player, audioFor } = setup([[], lines]);
    await expect(player.play(station)).resolves.toBe(false);
    expect(snapshot()).toMatchObject({ state: 'error', reason: 'unavailable' });

    const first = player.play(station);
    await vi.advanceTimersByTimeAsync(0);
    const second = player.play({ ...station, title: 'Newer' });
    await vi.advanceTimersByTimeAsync(0);
    await expect(first).resolves.toBe(false);
    audioFor(lines[0])?.emit('playing');
    await expect(second).resolves.toBe(true);
    expect(snapshot().station?.title).toBe('Newer');
  });

  it('pauses and resumes without a new session, and keeps the volume', async () => {
    const { player, audioFor, resolve } = setup();
    const playing = player.play(station);
    await vi.advanceTimersByTimeAsync(0);
    const audio = audioFor(lines[0]);
    audio?.emit('playing');
    await playing;
    player.togglePlayPause();
    expect(snapshot().state).toBe('paused');
    expect(audio?.pause).toHaveBeenCalled();
    player.togglePlayPause();
    audio?.emit('playing');
    expect(snapshot().state).toBe('playing');
    expect(resolve).toHaveBeenCalledTimes(1);
    player.setVolume(1.7);
    expect(audio?.volume).toBe(1);
    player.setVolume(0.25);
    expect([audio?.volume, localStorage.getItem('radio.volume')]).toEqual([0.25, '0.25']);
    player.stop();
    expect(snapshot()).toMatchObject({ state: 'idle', station: null });
  });
});
