import { atom, createStore } from 'jotai';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { associatedLyricItemAtom, lyricStateAtom } from './lyric-atoms';
import { LyricManager, type LyricAnswer, type LyricMusicItem, type TrackLyricMeta } from './lyric-manager';

const SONG = '[00:01]one\n[00:03]two\n[00:05]three';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

function setup(options: {
  lyric?: (item: LyricMusicItem) => Promise<LyricAnswer | null | undefined>;
  meta?: TrackLyricMeta | null | (() => Promise<TrackLyricMeta | null>);
  outside?: (id: string) => Promise<LyricAnswer | null>;
  time?: number;
}) {
  const store = createStore();
  const progressAtom = atom({ currentTime: options.time ?? 0, duration: 10 });
  const getMeta = vi.fn(async () => {
    const meta = options.meta;
    return typeof meta === 'function' ? meta() : (meta ?? null);
  });
  const setMeta = vi.fn(async () => {});
  const manager = new LyricManager({
    store,
    progressAtom,
    lyricSource: { getLyric: vi.fn(options.lyric ?? (async () => ({ rawLrc: SONG }))) },
    metaStore: { getMeta, setMeta },
    outsideLyric: options.outside,
  });
  const shown = () => store.get(lyricStateAtom)?.currentLrc?.lrc ?? null;
  return { store, manager, setMeta, progressAtom, shown };
}

const track = (id: string, platform = 'kg'): LyricMusicItem => ({ platform, id });

afterEach(() => vi.useRealTimers());

describe('following playback', () => {
  it('starts at the current time plus the stored offset and changes once per line', async () => {
    const linked = { platform: 'qq', id: '9' };
    const { store, manager, shown } = setup({
      time: 2.6,
      meta: { lyricOffset: 0.5, associatedLyric: { musicItem: linked } },
    });
    await manager.fetchLyric(track('1'));
    expect(shown()).toBe('two');
    expect(store.get(associatedLyricItemAtom)).toEqual(linked);

    const writes = vi.fn();
    store.sub(lyricStateAtom, writes);
    for (const time of [2.7, 3, 3.5, 4.4, 4.5, 0.2]) manager.updatePosition(time);
    expect(writes).toHaveBeenCalledTimes(2);
    expect(store.get(lyricStateAtom)?.currentLrc).toBeUndefined();
    manager.updatePosition(0.6);
    expect(shown()).toBe('one');
  });

  it('never publishes the lyric of a track that is no longer current', async () => {
    const first = deferred<LyricAnswer>();
    const { store, manager, shown } = setup({
      time: 1,
      lyric: (item) => (item.id === 'old' ? first.promise : Promise.resolve({ rawLrc: '[00:00]new' })),
    });
    const late = manager.fetchLyric(track('old'));
    await manager.fetchLyric(track('new'));
    first.resolve({ rawLrc: '[00:00]old' });
    await late;
    expect(shown()).toBe('new');
    expect(store.get(lyricStateAtom)?.parser.musicItem).toEqual(track('new'));
  });

  it.each([
    ['no lyric', async () => null],
    ['a failing source', async () => Promise.reject(new Error('offline'))],
  ])('shows nothing after %s', async (_name, lyric) => {
    const { store, manager } = setup({ lyric });
    await manager.fetchLyric(track('1'));
    await manager.fetchLyric(track('2'));
    expect(store.get(lyricStateAtom)).toBeNull();
    expect(manager.parser).toBeNull();
  });

  it('shows nothing when the metadata cannot be read', async () => {
    const { store, manager } = setup({ meta: () => Promise.reject(new Error('disk')) });
    await manager.fetchLyric(track('1'));
    expect(store.get(lyricStateAtom)).toBeNull();
  });
});

describe('the outside service as a second chance', () => {
  it.each([
    ['signed in', 'wy', async () => ({ rawLrc: '[00:00]外', translation: '[00:00]out' }), '外'],
    ['signed out', 'wy', async () => null, null],
    ['failing', 'wy', async () => Promise.reject(new Error('401')), null],
    ['another platform', 'kg', async () => ({ rawLrc: '[00:00]外' }), null],
  ])('%s on %s', async (_name, platform, outside, expected) => {
    const { manager, shown } = setup({ lyric: async () => ({ rawLrc: '' }), outside });
    await manager.fetchLyric(track('123', platform));
    expect(shown()).toBe(expected);
  });

  it('is not asked when the source has a lyric', async () => {
    const outside = vi.fn(async () => ({ rawLrc: '[00:00]外' }));
    const { manager, shown } = setup({ lyric: async () => ({ lrc: '[00:00]own' }), outside });
    await manager.fetchLyric(track('123', 'wy'));
    expect(shown()).toBe('own');
    expect(outside).not.toHaveBeenCalled();
  });
});

describe('user offset', () => {
  it('applies at once and stores only the last value, null for zero', async () => {
    const { manager, setMeta, shown } = setup({ time: 2.6 });
    await manager.fetchLyric(track('1'));
    vi.useFakeTimers();
    manager.setUserOffset(0.5);
    expect(shown()).toBe('two');
    vi.advanceTimersByTime(300);
    manager.setUserOffset(0);
    expect(shown()).toBe('one');
    vi.advanceTimersByTime(499);
    expect(setMeta).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(setMeta.mock.calls).toEqual([['kg', '1', { lyricOffset: null }]]);
  });

  it('drops the save when the track changes first', async () => {
    const { manager, setMeta } = setup({});
    await manager.fetchLyric(track('1'));
    vi.useFakeTimers();
    manager.setUserOffset(1.5);
    void manager.fetchLyric(track('2'));
    vi.advanceTimersByTime(1000);
    expect(setMeta).not.toHaveBeenCalled();
  });

  it('is forgotten by a reset', async () => {
    const { store, manager, setMeta } = setup({ meta: { lyricOffset: 2 } });
    await manager.fetchLyric(track('1'));
    vi.useFakeTimers();
    manager.setUserOffset(3);
    manager.reset();
    vi.advanceTimersByTime(1000);
    expect(setMeta).not.toHaveBeenCalled();
    expect(manager.getUserOffset()).toBe(0);
    expect(store.get(lyricStateAtom)).toBeNull();
  });
});
