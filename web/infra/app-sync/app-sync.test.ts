import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAppSyncAuxiliaryService } from './auxiliary-sync';
import { createAppSyncService } from './main-sync';
import { COMMAND_EVENT, STATE_REQUEST_EVENT, STATE_SYNC_EVENT } from './messages';
import { shallowEqual } from './shallow-equal';
import { createTestBus, settle } from './test-bus';

function windows() {
  const bus = createTestBus();
  const main = createAppSyncService(bus.channel('main'));
  const lyric = createAppSyncAuxiliaryService(bus.channel('lyric'));
  const minimode = createAppSyncAuxiliaryService(bus.channel('minimode'));
  return { bus, main, lyric, minimode };
}

afterEach(() => vi.restoreAllMocks());

describe('snapshots', () => {
  it('answers requests made before the provider exists with one full snapshot', async () => {
    const { bus, main, lyric, minimode } = windows();
    lyric.subscribeAppState(['musicItem', 'currentLrc']);
    minimode.subscribeAppState(['musicItem']);
    await settle();
    expect(bus.sentOf(STATE_REQUEST_EVENT)).toEqual([
      { v: 1, from: 'lyric' },
      { v: 1, from: 'minimode' },
    ]);
    expect(bus.sentOf(STATE_SYNC_EVENT)).toEqual([]);

    const seen = vi.fn();
    lyric.onStateChange(seen);
    main.setSnapshotProvider(() => ({ musicItem: { id: '1' }, currentLrc: null }));
    await settle();
    expect(bus.sentOf(STATE_SYNC_EVENT)).toEqual([
      { v: 1, from: 'main', full: true, state: { musicItem: { id: '1' }, currentLrc: null } },
    ]);
    expect(lyric.getAppState()).toEqual({ musicItem: { id: '1' }, currentLrc: null });
    expect(minimode.getAppState()).toEqual({ musicItem: { id: '1' }, currentLrc: null });
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it('asks only when a subscribed key is missing', async () => {
    const { bus, main, lyric } = windows();
    main.setSnapshotProvider(() => ({ currentLrc: null }));
    lyric.subscribeAppState(['currentLrc']);
    await settle();
    lyric.subscribeAppState(['currentLrc']);
    await settle();
    expect(bus.sentOf(STATE_REQUEST_EVENT)).toHaveLength(1);
    lyric.subscribeAppState(['currentLrc', 'progress']);
    await settle();
    expect(bus.sentOf(STATE_REQUEST_EVENT)).toHaveLength(2);
  });
});

describe('per-key merge', () => {
  it('passes on only the keys whose values changed, whatever window asked', async () => {
    const { main, lyric, minimode } = windows();
    await settle();
    main.syncAppState({ progress: { currentTime: 1, duration: 10 }, playerState: 1 });
    await settle();
    const live = lyric.getAppState();
    const seen = vi.fn();
    lyric.onStateChange(seen);

    main.syncAppState({ progress: { currentTime: 1, duration: 10 } });
    await settle();
    expect(seen).not.toHaveBeenCalled();

    main.setSnapshotProvider(() => ({ progress: { currentTime: 2, duration: 10 }, playerState: 1 }));
    minimode.subscribeAppState(['isFavorite']);
    await settle();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(seen).toHaveBeenCalledWith(live, { progress: { currentTime: 2, duration: 10 } });
    expect(live.progress).toEqual({ currentTime: 2, duration: 10 });
  });

  it('keeps calling listeners after one throws, and ignores messages without state', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bus = createTestBus();
    const lyric = createAppSyncAuxiliaryService(bus.channel('lyric'));
    const mainChannel = bus.channel('main');
    const after = vi.fn();
    lyric.onStateChange(() => {
      throw new Error('broken view');
    });
    lyric.onStateChange(after);
    await settle();
    await mainChannel.emit(STATE_SYNC_EVENT, { v: 1, from: 'main', full: false });
    await mainChannel.emit(STATE_SYNC_EVENT, {
      v: 1,
      from: 'main',
      full: false,
      state: { isFavorite: true },
    });
    await settle();
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('[appSync] state listener error:', expect.any(Error));
  });

  it('stops calling a listener once it is removed', async () => {
    const { main, lyric } = windows();
    const seen = vi.fn();
    const stop = lyric.onStateChange(seen);
    await settle();
    stop();
    main.syncAppState({ playerState: 2 });
    await settle();
    expect(seen).not.toHaveBeenCalled();
    expect(lyric.getAppState()).toEqual({ playerState: 2 });
  });
});

describe('commands', () => {
  it('reach the main window once, the sender never, and the main window its own', async () => {
    const { bus, main, lyric, minimode } = windows();
    const onMain = vi.fn();
    const onLyric = vi.fn();
    const onMini = vi.fn();
    main.onCommand('skip-next', onMain);
    lyric.onCommand('skip-next', onLyric);
    minimode.onCommand('skip-next', onMini);
    await settle();

    lyric.sendCommand('skip-next');
    await settle();
    expect(onMain.mock.calls).toEqual([[undefined, 'lyric']]);
    expect(onLyric).not.toHaveBeenCalled();
    expect(onMini.mock.calls).toEqual([[undefined, 'lyric']]);

    main.sendCommand('skip-next', { n: 1 });
    await settle();
    expect(onMain.mock.calls[1]).toEqual([{ n: 1 }, 'main']);
    expect(onLyric.mock.calls).toEqual([[{ n: 1 }, 'main']]);
    expect(bus.sentOf(COMMAND_EVENT)).toHaveLength(2);
  });

  it('removes a handler unsubscribed before its registration could finish', async () => {
    const bus = createTestBus();
    const main = createAppSyncService(bus.channel('main'));
    const lyric = createAppSyncAuxiliaryService(bus.channel('lyric'));
    const first = vi.fn();
    const second = vi.fn();
    main.onCommand('skip-next', first)();
    main.onCommand('skip-next', second);
    await settle();
    lyric.sendCommand('skip-next');
    await settle();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe('shallowEqual', () => {
  const shared = { a: 1 };
  it.each([
    [1, 1, true],
    [NaN, NaN, true],
    [null, null, true],
    [null, {}, false],
    [{ a: 1, b: 'x' }, { b: 'x', a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: { x: 1 } }, { a: { x: 1 } }, false],
    [{ a: shared }, { a: shared }, true],
    [[1, 2], [1, 2], true],
    [[1, 2], [2, 1], false],
    ['1', 1, false],
  ])('%j vs %j', (a, b, expected) => expect(shallowEqual(a, b)).toBe(expected));
});
