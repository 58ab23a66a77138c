import { EventEmitter } from 'eventemitter3';
import { createStore } from 'jotai';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMusicSheetService, type MusicItem } from '@infra/music-sheet';
import type { AudioControllerEvents } from './audio-controller';
import {
  currentMusicAtom,
  playerStateAtom,
  progressAtom,
  qualityAtom,
  repeatModeAtom,
  speedAtom,
  volumeAtom,
} from './player-atoms';
import { PlayerService, type PlayerAudio } from './player-service';
import { PlayerState, type MediaSource } from './player-state';
import { PlayQueue } from './queue';
import { PlaybackError, type MediaIssue } from './time-window';
import {
  TrackSources,
  type MediaSourceRequest,
  type SourceDelegate,
  type SourcePlugins,
} from './track-sources';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

// Plays a loaded address at once unless its track is listed as broken.
class FakeAudio extends EventEmitter<AudioControllerEvents> {
  playerState: PlayerState = PlayerState.None;
  hasSource = false;
  loaded: MediaSource | null = null;
  played: string[] = [];
  seeks: number[] = [];
  broken = new Set<string>();
  refused = new Set<string>();
  /** The stream's failure the relay could explain, by track id. */
  explained = new Map<string, MediaIssue>();

  prepareTrack() {
    this.hasSource = false;
    this.setState(PlayerState.None);
  }
  setTrackSource(media: MediaSource) {
    this.loaded = media;
    this.hasSource = true;
  }
  async playUntilProgress() {
    const url = this.loaded?.url ?? '';
    this.played.push(url);
    if ([...this.broken].some((id) => url.endsWith(`/${id}`))) {
      throw new PlaybackError('media', { kind: 'media-error' });
    }
    if ([...this.refused].some((id) => url.endsWith(`/${id}`))) {
      throw new PlaybackError('media', { kind: 'refused-address' });
    }
    for (const [id, issue] of this.explained) {
      if (url.endsWith(`/${id}`)) throw new PlaybackError('media', issue);
    }
    this.setState(PlayerState.Playing);
    this.emit('progressed');
  }
  pause() {
    this.setState(PlayerState.Paused);
  }
  seekTo(seconds: number) {
    this.seeks.push(seconds);
  }
  setVolume(volume: number) {
    this.emit('volumeChange', volume);
  }
  setSpeed(rate: number) {
    this.emit('speedChange', rate);
  }
  async setSinkId() {}
  clearSource() {
    this.hasSource = false;
    this.setState(PlayerState.Paused);
  }
  reset() {
    this.hasSource = false;
    this.setState(PlayerState.None);
  }
  private setState(state: PlayerState) {
    this.playerState = state;
    this.emit('stateChange', state);
  }
}

const track = (id: string, extra: Partial<MusicItem> = {}): MusicItem => ({
  platform: 'kw',
  id,
  title: `t${id}`,
  duration: 100,
  ...extra,
});
const delegate: SourceDelegate = {
  hash: 'script:kw',
  platform: 'kw',
  sourceName: '测试音源',
  supportedMethod: ['getMediaSource'],
};

// One source serving "kw": an address for every track but the unresolvable ones, which report
// the given failure when there is one.
function fakePlugins(unresolvable: Set<string>, failure?: Record<string, unknown>) {
  const requests: MediaSourceRequest[] = [];
  const plugins: SourcePlugins = {
    getPluginByPlatform: (platform) => (platform === 'kw' ? delegate : null),
    getSortedSupportedPlugin: () => [delegate],
    getMediaSource: async (request) => {
      requests.push(request);
      request.onPluginAttempt?.(request.hash);
      const id = String(request.musicItem.id);
      if (unresolvable.has(id) && failure) request.onFailure?.({ attempts: 1, ...failure });
      return unresolvable.has(id) ? null : { url: `http://src/${id}`, quality: request.quality };
    },
    callPluginMethod: async () => null,
    matchOnPlugin: async () => null,
  };
  return { plugins, requests };
}

function setup(
  options: {
    policy?: string;
    ids?: string[];
    unresolvable?: string[];
    broken?: string[];
    refused?: string[];
    failure?: Record<string, unknown>;
    library?: MusicItem[];
  } = {},
) {
  const store = createStore();
  const audio = new FakeAudio();
  for (const id of options.broken ?? []) audio.broken.add(id);
  for (const id of options.refused ?? []) audio.refused.add(id);
  const sheets = createMusicSheetService({
    file: {
      load: async () => ({ sheets: [], relations: [], items: {}, starred: [] }),
      isLoaded: () => true,
      scheduleSave: () => {},
    } as never,
  });
  const queue = new PlayQueue({
    store: {
      getAll: () => sheets.playQueueGetAll(),
      set: (items, from) => sheets.playQueueSet(items, from),
      add: (items, index) => sheets.playQueueAdd(items, index),
      remove: (items) => sheets.playQueueRemove(items),
      clear: () => sheets.playQueueClear(),
    },
    publish: () => {},
  });
  const unresolvable = new Set(options.unresolvable ?? []);
  const { plugins, requests } = fakePlugins(unresolvable, options.failure);
  const config: Record<string, unknown> = { 'playMusic.playError': options.policy };
  const sources = new TrackSources({
    plugins,
    getRawMusicItem: async (_platform, id) => options.library?.find((item) => item.id === id) ?? null,
    getQueueRawItem: (item) => queue.getRawItem(item),
    getConfig: (key) => config[key],
    currentQuality: () => store.get(qualityAtom),
  });
  const toasts: string[] = [];
  const toastValues: (Record<string, string> | undefined)[] = [];
  const player = new PlayerService({
    controller: audio as unknown as PlayerAudio,
    queue,
    sources,
    plugins,
    config: { getConfigByKey: (key) => config[key], onConfigUpdated: () => {} },
    toast: (key, values) => {
      toasts.push(key);
      toastValues.push(values);
    },
    store,
  });
  return { player, audio, queue, store, requests, toasts, toastValues, unresolvable };
}

// A player after its start-up, with a fresh queue of the given tracks.
async function start(options: Parameters<typeof setup>[0] = {}) {
  const parts = setup(options);
  await parts.player.setup();
  if (options.ids) parts.queue.setQueue(options.ids.map((id) => track(id)));
  return parts;
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe('playing an index', () => {
  it.each([
    { index: -1, plays: '5' },
    { index: 7, plays: '3' },
    { index: 2, plays: '3' },
  ])('index $index of five plays track $plays', async ({ index, plays }) => {
    const { player, audio } = await start({ ids: ['1', '2', '3', '4', '5'] });
    await player.playIndex(index);
    expect(audio.played).toEqual([`http://src/${plays}`]);
  });

  it('playing the current track again restarts the loaded source without a new resolution', async () => {
    const { player, audio, requests } = await start({ ids: ['1', '2'] });
    await player.playIndex(0);
    audio.seeks = [];
    await player.playIndex(0, { restartOnSameMedia: true });
    expect(requests).toHaveLength(1);
    expect(audio.played).toEqual(['http://src/1', 'http://src/1']);
    expect(audio.seeks).toEqual([0]);
  });
});

describe('error policy', () => {
  // Each row plays the first track; the listed ones cannot be resolved.
  it.each([
    { policy: 'retry_with_source', ids: ['1', '2', '3'], failing: ['1'], played: ['2'], toast: [] },
    { policy: 'skip', ids: ['1', '2', '3'], failing: ['1'], played: ['2'], toast: [] },
    {
      policy: 'pause',
      ids: ['1', '2', '3'],
      failing: ['1'],
      played: [],
      toast: ['playback.source_unavailable'],
    },
    { policy: 'skip', ids: ['1'], failing: ['1'], played: [], toast: ['playback.source_unavailable'] },
    {
      policy: 'retry_with_source',
      ids: ['1', '2', '3', '4'],
      failing: ['1', '2', '3'],
      played: [],
      toast: ['playback.source_unavailable'],
    },
    { policy: 'skip', ids: ['1', '2', '3', '4'], failing: ['1', '2'], played: ['3'], toast: [] },
  ])('$policy, $ids.length tracks, failing $failing', async ({ policy, ids, failing, played, toast }) => {
    const { player, audio, requests, toasts, store } = await start({ policy, ids, unresolvable: failing });
    await player.playIndex(0);
    expect(audio.played.map((url) => url.split('/').pop())).toEqual(played);
    expect(toasts).toEqual(toast);
    // Every failed track was asked once: a failing source is never asked again within its attempt.
    expect(requests.map((request) => request.musicItem.id)).toEqual([...failing.slice(0, 3), ...played]);
    expect(store.get(playerStateAtom)).toBe(played.length > 0 ? PlayerState.Playing : PlayerState.Paused);
  });

  it.each<[string, Record<string, unknown>, string, Record<string, string>?]>([
    [
      "the script's own error and its name",
      { code: 'script-error', scriptError: 'TypeError: x is not a function' },
      'playback.source_named_script_error',
      { name: '测试音源', reason: 'TypeError: x is not a function' },
    ],
    ['a script error with no text', { code: 'script-error' }, 'playback.source_unavailable'],
    ['a refused address', { code: 'private-address' }, 'playback.source_private_address'],
    ['a network failure', { code: 'network', scriptError: 'Error: y' }, 'playback.source_unavailable'],
    [
      'a server error with its status',
      { code: 'http-status', status: 503 },
      'playback.source_server_error',
      { status: '503' },
    ],
    ['a name that does not resolve', { code: 'dns' }, 'playback.source_host_not_found'],
    [
      'a web page in place of an answer',
      { code: 'invalid-response', status: 200, content: 'html' },
      'playback.source_not_audio',
    ],
    [
      'an answer that is not JSON',
      { code: 'invalid-response', content: 'text' },
      'playback.source_unavailable',
    ],
  ])('the stop toast tells %s', async (_name, failure, key, values) => {
    const { player, toasts, toastValues } = await start({
      policy: 'pause',
      ids: ['1'],
      unresolvable: ['1'],
      failure,
    });
    await player.playIndex(0);
    expect(toasts).toEqual([key]);
    expect(toastValues).toEqual([values]);
  });

  it.each<[string, MediaIssue, string, Record<string, string>?]>([
    ['a web page', { kind: 'not-audio' }, 'playback.source_not_audio'],
    [
      'a server error',
      { kind: 'media-error', code: 4, status: 502 },
      'playback.source_server_error',
      { status: '502' },
    ],
    ['an expired address', { kind: 'media-error', code: 4, status: 403 }, 'playback.source_unavailable'],
  ])('a stream whose address gave %s says so', async (_name, issue, key, values) => {
    const { player, audio, toasts, toastValues } = await start({ policy: 'pause', ids: ['1'] });
    audio.explained.set('1', issue);
    await player.playIndex(0);
    expect(toasts).toEqual([key]);
    expect(toastValues).toEqual([values]);
  });

  it('a stream the relay refused for its address names the switch', async () => {
    const { player, toasts } = await start({ policy: 'pause', ids: ['1'], refused: ['1'] });
    await player.playIndex(0);
    expect(toasts).toEqual(['playback.source_private_address']);
  });

  it.each<[string, Record<string, unknown> | undefined, string[]]>([
    ['a server error', { code: 'http-status', status: 503 }, ['playback.source_server_error']],
    ['no more to say', undefined, []],
  ])('with "skip", %s is told before the next song plays', async (_name, failure, toast) => {
    const { player, audio, toasts } = await start({
      policy: 'skip',
      ids: ['1', '2'],
      unresolvable: ['1'],
      failure,
    });
    await player.playIndex(0);
    expect(toasts).toEqual(toast);
    expect(audio.played).toEqual(['http://src/2']);
  });

  it('a song whose platform no script serves is named as such before the next one plays', async () => {
    const { player, audio, queue, toasts } = await start({ policy: 'skip' });
    queue.setQueue([track('1', { platform: 'nowhere' }), track('2')]);
    await player.playIndex(0);
    expect(toasts).toEqual(['playback.no_source']);
    expect(audio.played).toEqual(['http://src/2']);
  });

  it('after three failed tracks in a row every failure stops until a track plays', async () => {
    const { player, audio, toasts } = await start({
      policy: 'skip',
      ids: ['1', '2', '3', '4', '5'],
      unresolvable: ['1', '2', '3', '5'],
    });
    await player.playIndex(0);
    expect(toasts).toEqual(['playback.source_unavailable']);
    await player.playIndex(4);
    expect(toasts).toHaveLength(2);
    await player.playIndex(3);
    expect(audio.played).toEqual(['http://src/4']);
    await player.playIndex(4);
    // The count restarted: track 5 fails and skips on to track 1, 2, 3, which stop the run again.
    expect(toasts).toHaveLength(3);
  });

  it('a media failure with "skip" tries no alternative and moves on', async () => {
    const { player, audio } = await start({ policy: 'skip', ids: ['1', '2'], broken: ['1'] });
    await player.playIndex(0);
    expect(audio.played).toEqual(['http://src/1', 'http://src/2']);
  });
});

describe('a failure while playing', () => {
  it('an expired address is refreshed once and the track goes on where it was', async () => {
    const { player, audio, requests, store } = await start({ ids: ['1', '2'] });
    await player.playIndex(0);
    store.set(progressAtom, { currentTime: 30, duration: 100 });
    audio.seeks = [];
    audio.emit('error', 0, { kind: 'fetch-error', status: 403 });
    await vi.waitFor(() => expect(audio.played).toHaveLength(2), LOAD_WAIT);
    expect(requests.at(-1)).toMatchObject({
      hash: 'script:kw',
      qualityOrder: ['standard'],
      exactSource: true,
    });
    expect(audio.seeks).toEqual([30]);
    expect(store.get(currentMusicAtom)).toMatchObject({ id: '1' });
  });

  it('a quality switch whose new source fails puts the old source back at its position', async () => {
    const { player, audio, store } = await start({ ids: ['1'] });
    await player.playIndex(0);
    store.set(progressAtom, { currentTime: 20, duration: 100 });
    const play = audio.playUntilProgress.bind(audio);
    audio.playUntilProgress = async () => {
      if (audio.loaded?.quality === 'high') throw new PlaybackError('media', { kind: 'media-error' });
      return play();
    };
    expect(await player.setQuality('high')).toBe(false);
    expect(audio.loaded).toMatchObject({ url: 'http://src/1', quality: 'standard' });
    expect(audio.seeks.at(-1)).toBe(20);
    expect(store.get(qualityAtom)).toBe('standard');
    expect(store.get(playerStateAtom)).toBe(PlayerState.Playing);
  });
});

describe('media keys', () => {
  it.each([
    { command: { action: 'toggle' }, played: 2, state: PlayerState.Playing },
    { command: { action: 'pause' }, played: 1, state: PlayerState.Paused },
    { command: { action: 'next' }, played: 2, current: '2' },
    { command: { action: 'previous' }, played: 2, current: '2' },
    { command: { action: 'seek', position: -4 }, played: 1, seek: 0 },
    { command: { action: 'seek', position: null }, played: 1 },
    { command: { action: 'raise' }, played: 1 },
  ])('$command.action $command.position', async ({ command, played, state, current, seek }) => {
    const { player, audio, store } = await start({ ids: ['1', '2'] });
    await player.playIndex(0);
    audio.seeks = [];
    if (command.action === 'toggle') player.pause();
    player.handleMediaCommand(command);
    await vi.waitFor(() => expect(audio.played).toHaveLength(played), LOAD_WAIT);
    if (state !== undefined) expect(store.get(playerStateAtom)).toBe(state);
    if (current) expect(store.get(currentMusicAtom)?.id).toBe(current);
    expect(audio.seeks).toEqual(seek === undefined ? [] : [seek]);
  });
});

describe('track end', () => {
  it.each([
    { mode: 'loop' as const, next: '2' },
    { mode: 'queue-repeat' as const, next: '3' },
  ])('$mode after track 2 of 3 plays $next', async ({ mode, next }) => {
    const { player, audio, queue } = await start({ ids: ['1', '2', '3'] });
    player.setRepeatMode(mode);
    await player.playIndex(1);
    audio.emit('ended');
    await vi.waitFor(() => expect(audio.played).toHaveLength(2), LOAD_WAIT);
    expect(audio.played[1]).toBe(`http://src/${next}`);
    expect(queue.getCurrentIndex()).toBe(Number(next) - 1);
  });

  it('the end of the last track plays the first one', async () => {
    const { player, audio } = await start({ ids: ['1', '2', '3'] });
    await player.playIndex(2);
    audio.emit('ended');
    await vi.waitFor(() => expect(audio.played).toEqual(['http://src/3', 'http://src/1']), LOAD_WAIT);
  });
});

describe('queue edits', () => {
  it.each([
    {
      name: 'the track that moved into its place plays',
      ids: ['1', '2', '3'],
      current: 1,
      remove: ['2'],
      plays: '3',
    },
    {
      name: 'removing the last entry plays the new last',
      ids: ['1', '2', '3'],
      current: 2,
      remove: ['3'],
      plays: '2',
    },
  ])('removing the current track: $name', async ({ ids, current, remove, plays }) => {
    const { player, audio } = await start({ ids });
    await player.playIndex(current);
    await player.removeMusic(remove.map((id) => track(id)));
    expect(audio.played.at(-1)).toBe(`http://src/${plays}`);
  });

  it('removing the only track clears the player', async () => {
    const { player, store } = await start({ ids: ['1'] });
    await player.playIndex(0);
    await player.removeMusic(track('1'));
    expect(store.get(currentMusicAtom)).toBeNull();
    expect(store.get(playerStateAtom)).toBe(PlayerState.None);
    expect(localStorage.getItem('player.currentMusic')).toBeNull();
  });
});

describe('commands and settings', () => {
  it('the repeat toggle cycles through the three modes and is stored', async () => {
    const { player, store, queue } = await start({ ids: ['1', '2', '3'] });
    const seen = [1, 2, 3].map(() => {
      player.toggleRepeatMode();
      return [store.get(repeatModeAtom), queue.isShuffleActive()];
    });
    expect(seen).toEqual([
      ['shuffle', true],
      ['loop', false],
      ['queue-repeat', false],
    ]);
    expect(localStorage.getItem('player.repeatMode')).toBe('"queue-repeat"');
  });

  it('quality: unchanged answers true, during an attempt false, for a radio item false', async () => {
    const { player, audio } = await start({ ids: ['1'] });
    expect(await player.setQuality('standard')).toBe(true);
    audio.playUntilProgress = () => new Promise(() => {});
    const attempt = player.playIndex(0);
    expect(await player.setQuality('high')).toBe(false);
    player.pause();
    await attempt;
    const radio = setup();
    localStorage.setItem('player.currentMusic', JSON.stringify(track('1')));
    await radio.player.setup();
    await radio.player.playMusic(track('r', { platform: 'radio-browser' }));
    expect(await radio.player.setQuality('high')).toBe(false);
  });

  it('a quality switch while playing resolves the chosen quality only and keeps the position', async () => {
    const { player, audio, requests, store } = await start({ ids: ['1'] });
    await player.playIndex(0);
    store.set(progressAtom, { currentTime: 42, duration: 100 });
    expect(await player.setQuality('high')).toBe(true);
    expect(requests.at(-1)).toMatchObject({ quality: 'high' });
    expect(audio.seeks.at(-1)).toBe(42);
    expect(store.get(qualityAtom)).toBe('high');
    expect(localStorage.getItem('player.currentQuality')).toBe('"high"');
  });
});

describe('restore after a restart', () => {
  function saveState() {
    localStorage.setItem('player.currentMusic', JSON.stringify(track('2', { extra: 'raw' })));
    localStorage.setItem('player.currentProgress', '37.5');
    localStorage.setItem('player.repeatMode', '"loop"');
    localStorage.setItem('player.volume', '0.4');
    localStorage.setItem('player.speed', '1.25');
    localStorage.setItem('player.currentQuality', '"high"');
  }

  it('shows the saved track at its position with the saved settings, and plays from there', async () => {
    saveState();
    const { player, audio, store, requests } = await start();
    expect(store.get(currentMusicAtom)).toMatchObject({ platform: 'kw', id: '2' });
    expect(store.get(progressAtom)).toEqual({ currentTime: 37.5, duration: 100 });
    expect(store.get(repeatModeAtom)).toBe('loop');
    expect(store.get(volumeAtom)).toBe(0.4);
    expect(store.get(speedAtom)).toBe(1.25);
    expect(store.get(qualityAtom)).toBe('high');
    // The source is loaded (not played) at the saved position, asked at the saved quality.
    await vi.waitFor(() => expect(audio.hasSource).toBe(true), LOAD_WAIT);
    expect(requests[0]).toMatchObject({ quality: 'high', musicItem: { extra: 'raw' } });
    expect(audio.seeks).toEqual([37.5]);
    expect(audio.played).toEqual([]);
    await player.resume();
    expect(audio.played).toEqual(['http://src/2']);
    expect(requests).toHaveLength(1);
    expect(store.get(playerStateAtom)).toBe(PlayerState.Playing);
  });

  it('keeps the cover of a restored track played before its source was loaded', async () => {
    const cover = 'asset://localhost/%2Fcache%2Fcovers%2F2.png';
    localStorage.setItem('player.currentMusic', JSON.stringify(track('2', { artwork: cover })));
    // The library's copy of the track has no cover: the cover was found for it while it played.
    const { player, store, unresolvable } = await start({ unresolvable: ['2'], library: [track('2')] });
    await vi.waitFor(() => expect(store.get(currentMusicAtom)?.artwork).toBe(cover), LOAD_WAIT);
    unresolvable.clear();
    await player.resume();
    expect(store.get(playerStateAtom)).toBe(PlayerState.Playing);
    expect(store.get(currentMusicAtom)?.artwork).toBe(cover);
    expect(JSON.parse(localStorage.getItem('player.currentMusic') ?? '')).toMatchObject({ artwork: cover });
  });

  it('an unknown stored quality reads as standard', async () => {
    localStorage.setItem('player.currentQuality', '"lossless"');
    const { store } = await start();
    expect(store.get(qualityAtom)).toBe('standard');
  });

  it('a saved radio item is forgotten', async () => {
    localStorage.setItem('player.currentMusic', JSON.stringify(track('r', { platform: 'radio-domestic' })));
    const { store } = await start();
    expect(store.get(currentMusicAtom)).toBeNull();
    expect(localStorage.getItem('player.currentMusic')).toBeNull();
  });

  it('a played track, its quality and the pause position are what the next start restores', async () => {
    const first = await start({ ids: ['1', '2'] });
    await first.player.playIndex(1);
    first.audio.emit('timeUpdate', { currentTime: 12, duration: 100 });
    first.player.pause();
    expect(JSON.parse(localStorage.getItem('player.currentMusic') ?? '')).toMatchObject({ id: '2' });
    expect(localStorage.getItem('player.currentProgress')).toBe('12');
    // The element's last report comes after the pause.
    first.audio.emit('timeUpdate', { currentTime: 12.25, duration: 100 });
    expect(localStorage.getItem('player.currentProgress')).toBe('12.25');
    const second = await start();
    expect(second.store.get(progressAtom).currentTime).toBe(12.25);
    expect(second.store.get(currentMusicAtom)).toMatchObject({ id: '2' });
  });
});
