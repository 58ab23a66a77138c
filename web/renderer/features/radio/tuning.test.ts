import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RadioMusicItem, RadioPlaybackState } from '@web/radio';
import { Tuner, type TuningStatus } from './tuning';
import { namedStation } from '@web/radio/directories/test-support';

const station = (id: string, platform: RadioMusicItem['platform'] = 'radio-browser') =>
  namedStation(id, {}, platform);

type Play = (s: RadioMusicItem) => Promise<boolean>;

function setUp(slowPlay?: (world: { played: string[] }) => Play) {
  const stations = new Map(['a', 'b', 'c'].map((id) => [id, station(id)]));
  const world = {
    center: 'a' as string | null,
    blocked: false,
    hidden: false,
    player: { state: 'idle' as RadioPlaybackState, station: null as RadioMusicItem | null },
    selected: [] as string[],
    played: [] as string[],
    statuses: [] as TuningStatus[],
  };
  const tuner = new Tuner({
    platform: () => 'radio-browser',
    player: () => world.player,
    play:
      slowPlay?.(world) ??
      (async (s) => {
        world.played.push(s.id);
        world.player = { state: 'playing', station: s };
        return true;
      }),
    centerKey: () => world.center,
    stationOf: (key) => stations.get(key) ?? null,
    select: (key) => world.selected.push(key),
    blocked: () => world.blocked,
    hidden: () => world.hidden,
    onStatus: (status) => world.statuses.push(status),
    now: () => Date.now(),
  });
  return { tuner, world };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('tuning by releasing the globe', () => {
  it('settles for 700 ms, then starts the station under the crosshair', async () => {
    const { tuner, world } = setUp();
    tuner.interactionStart();
    tuner.interactionEnd('b');
    expect(world.statuses).toEqual(['interacting', 'settling']);
    world.center = 'c';
    await vi.advanceTimersByTimeAsync(699);
    expect(world.played).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.played).toEqual(['c']);
    expect(world.selected).toEqual(['b', 'c']);
    expect(world.statuses.at(-1)).toBe('idle');
  });

  it('keeps 1200 ms between automatic starts', async () => {
    const { tuner, world } = setUp();
    tuner.interactionEnd('a');
    await vi.advanceTimersByTimeAsync(700);
    expect(world.played).toEqual(['a']);
    world.center = 'b';
    tuner.interactionEnd('b');
    await vi.advanceTimersByTimeAsync(700);
    expect(world.played).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(499);
    expect(world.played).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.played).toEqual(['a', 'b']);
  });

  it('a new drag cancels the pending start', async () => {
    const { tuner, world } = setUp();
    tuner.interactionEnd('a');
    await vi.advanceTimersByTimeAsync(300);
    tuner.interactionStart();
    await vi.advanceTimersByTimeAsync(2000);
    expect(world.played).toEqual([]);
    expect(world.statuses.at(-1)).toBe('interacting');
  });

  it.each([
    ['locked', (t: Tuner) => t.setLocked(true), 'locked'],
    ['a panel is open', (_t: Tuner, w: { blocked: boolean }) => (w.blocked = true), 'idle'],
  ] as const)('only browses while %s', async (_name, arrange, resting) => {
    const { tuner, world } = setUp();
    arrange(tuner, world);
    tuner.interactionStart();
    tuner.interactionEnd('a');
    await vi.advanceTimersByTimeAsync(3000);
    expect(world.played).toEqual([]);
    expect(world.selected).toEqual([]);
    expect(world.statuses.at(-1)).toBe(resting);
  });

  it('locking while settling stops the start; a hidden window starts nothing', async () => {
    const { tuner, world } = setUp();
    tuner.interactionEnd('a');
    tuner.setLocked(true);
    await vi.advanceTimersByTimeAsync(3000);
    tuner.setLocked(false);
    world.hidden = true;
    tuner.interactionEnd('a');
    await vi.advanceTimersByTimeAsync(3000);
    expect(world.played).toEqual([]);
  });
});

describe('starting a station', () => {
  it('leaves a station that already plays alone, and refuses another platform', async () => {
    const { tuner, world } = setUp();
    await tuner.start(station('a'));
    await tuner.start(station('a'));
    await tuner.start(station('x', 'radio-domestic'));
    expect(world.played).toEqual(['a']);
    world.player = { state: 'paused', station: station('a') };
    await tuner.start(station('a'), true);
    expect(world.played).toEqual(['a']);
    await tuner.start(station('a'));
    expect(world.played).toEqual(['a', 'a']);
  });

  it('a start superseded by a reset does not count for the spacing', async () => {
    let finish: (ok: boolean) => void = () => {};
    const { tuner: slow, world } = setUp((w) => (s) => {
      w.played.push(s.id);
      return new Promise<boolean>((resolve) => (finish = resolve));
    });
    const running = slow.start(station('a'));
    slow.reset();
    finish(true);
    await running;
    slow.interactionEnd('b');
    world.center = 'b';
    await vi.advanceTimersByTimeAsync(700);
    expect(world.played).toEqual(['a', 'b']);
  });
});
