import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMusicSheetService, type MusicItem } from '@infra/music-sheet';
import { PlayQueue, type PlayQueueStore } from './play-queue';
import { seededRandom } from './shuffle';

const track = (id: string): MusicItem => ({ platform: 'qq', id, title: `t${id}`, lyric: `raw ${id}` });
const tracks = (...ids: string[]) => ids.map(track);

// A sheet document in memory; the store adds its fixed sheets on first use.
function memoryFile(initial: object = {}) {
  const doc = { sheets: [], relations: [] as never, items: {} as never, starred: [], ...initial };
  return { load: async () => doc, get: () => doc, isLoaded: () => true, scheduleSave: () => {} };
}

// The real sheet store behind a slow line, so that writes overlap edits.
function storedQueue(fail: (operation: string) => boolean = () => false, file = memoryFile()) {
  const sheets = createMusicSheetService({ file });
  const slow =
    <A extends unknown[]>(operation: string, run: (...args: A) => Promise<void>) =>
    async (...args: A) => {
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 3));
      if (fail(operation)) throw new Error(`${operation} failed`);
      await run(...args);
    };
  const store: PlayQueueStore = {
    getAll: () => sheets.playQueueGetAll(),
    set: slow('set', (items, from) => sheets.playQueueSet(items, from)),
    add: slow('add', (items, index) => sheets.playQueueAdd(items, index)),
    remove: slow('remove', (items) => sheets.playQueueRemove(items)),
    clear: slow('clear', () => sheets.playQueueClear()),
  };
  return { sheets, store };
}

function queueOf(ids: string[], current = -1, random = seededRandom(1)) {
  const queue = new PlayQueue({ store: storedQueue().store, publish: () => {}, random });
  queue.setQueue(tracks(...ids), { playIndex: current });
  return queue;
}

const ids = (queue: PlayQueue) => queue.queue.map((item) => item.id);

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('next and previous', () => {
  it.each([
    { name: 'wraps after the last', list: ['a', 'b', 'c'], current: 2, next: 0, prev: 1 },
    { name: 'wraps before the first', list: ['a', 'b', 'c'], current: 0, next: 1, prev: 2 },
    { name: 'without a current track: first and last', list: ['a', 'b', 'c'], current: -1, next: 0, prev: 2 },
    { name: 'empty queue', list: [], current: -1, next: -1, prev: -1 },
  ])('$name', ({ list, current, next, prev }) => {
    const queue = queueOf(list, current);
    expect([queue.getNextIndex(), queue.getPrevIndex()]).toEqual([next, prev]);
  });
});

describe('shuffle', () => {
  it('starts with the current track and visits every other track once before it comes back', () => {
    const list = Array.from({ length: 12 }, (_, i) => String(i));
    const orders = [1, 2].map((seed) => {
      const queue = queueOf(list, 5, seededRandom(seed));
      queue.enterShuffle();
      const visited = [queue.getCurrentMusic()!.id];
      for (let i = 0; i < list.length; i += 1) {
        queue.setCurrentIndex(queue.getNextIndex());
        visited.push(queue.getCurrentMusic()!.id);
      }
      return visited;
    });
    for (const order of orders) {
      expect(order[0]).toBe('5');
      expect(order.at(-1)).toBe('5');
      expect(new Set(order.slice(0, -1)).size).toBe(list.length);
    }
    expect(orders[0]).not.toEqual(orders[1]);
  });

  it('plays tracks added next right after the current one, and appended ones after all others', () => {
    const queue = queueOf(['a', 'b', 'c', 'd'], 1, seededRandom(3));
    queue.enterShuffle();
    queue.addNext(tracks('x', 'y'));
    queue.append(tracks('z'));
    const played: string[] = [];
    for (let i = 0; i < 6; i += 1) {
      queue.setCurrentIndex(queue.getNextIndex());
      played.push(queue.getCurrentMusic()!.id);
    }
    expect(played.slice(0, 2)).toEqual(['x', 'y']);
    expect(played.slice(2, 5).sort()).toEqual(['a', 'c', 'd']);
    expect(played[5]).toBe('z');
  });
});

describe('insert next and remove', () => {
  it.each([
    {
      name: 'the current track alone changes nothing',
      current: 1,
      add: ['b'],
      after: ['a', 'b', 'c'],
      index: 1,
    },
    {
      name: 'a queued track moves right after the current one',
      current: 0,
      add: ['c'],
      after: ['a', 'c', 'b'],
      index: 0,
    },
    {
      name: 'new tracks go after the current one in order',
      current: 1,
      add: ['x', 'a'],
      after: ['b', 'x', 'a', 'c'],
      index: 0,
    },
    {
      name: 'without a current track they go to the front',
      current: -1,
      add: ['x'],
      after: ['x', 'a', 'b', 'c'],
      index: -1,
    },
    {
      name: 'radio stations are left out',
      current: 0,
      add: ['radio', 'x'],
      after: ['a', 'x', 'b', 'c'],
      index: 0,
    },
  ])('$name', ({ current, add, after, index }) => {
    const queue = queueOf(['a', 'b', 'c'], current);
    queue.addNext(add.map((id) => (id === 'radio' ? { platform: 'radio-browser', id } : track(id))));
    expect(ids(queue)).toEqual(after);
    expect(queue.getCurrentIndex()).toBe(index);
  });

  it('keeps the current track when others go and forgets it when it goes', () => {
    const queue = queueOf(['a', 'b', 'c'], 2);
    queue.remove(track('a'));
    expect(queue.getCurrentMusic()?.id).toBe('c');
    queue.remove(tracks('c'));
    expect(queue.getCurrentIndex()).toBe(-1);
    expect(ids(queue)).toEqual(['b']);
  });

  it('keeps full items of tracks given this run and finds tracks by platform and id', () => {
    const queue = queueOf(['a', 'b']);
    expect(queue.getRawItem({ platform: 'qq', id: 'b' })).toMatchObject({ lyric: 'raw b' });
    expect(queue.findIndex({ platform: 'qq', id: 'b' })).toBe(1);
    expect(queue.findIndex({ platform: 'kg', id: 'b' })).toBe(-1);
    queue.remove(track('b'));
    expect(queue.getRawItem(track('b'))).toBeNull();
  });
});

describe('move', () => {
  it.each([
    [0, 3, ['b', 'c', 'd', 'a'], 'c'],
    [3, 0, ['d', 'a', 'b', 'c'], 'c'],
    [2, 1, ['a', 'c', 'b', 'd'], 'c'],
    [1, 9, ['a', 'b', 'c', 'd'], 'c'],
  ])('moves %i to %i and keeps the current track', async (from, to, order, current) => {
    const { sheets, store } = storedQueue();
    const queue = new PlayQueue({ store, publish: () => {} });
    queue.setQueue(tracks('a', 'b', 'c', 'd'), { playIndex: 2 });
    queue.move(from, to);
    expect(ids(queue)).toEqual(order);
    expect(queue.getCurrentMusic()?.id).toBe(current);
    await queue.whenSaved();
    expect((await sheets.playQueueGetAll()).map((item) => item.id)).toEqual(order);
    expect(await sheets.getRawMusicItem('qq', 'a')).toMatchObject({ lyric: 'raw a' });
  });
});

describe('stored copy', () => {
  async function burst(queue: PlayQueue) {
    queue.setQueue(tracks('a', 'b', 'c', 'd'), { playIndex: 0 });
    queue.addNext(tracks('e', 'c'));
    queue.append(tracks('f', 'g'));
    queue.remove(track('b'));
    queue.addNext(track('g'));
    queue.append(track('h'));
    await queue.whenSaved();
  }

  it('follows a burst of edits in the order they were made', async () => {
    const { sheets, store } = storedQueue();
    const queue = new PlayQueue({ store, publish: () => {} });
    await burst(queue);
    expect(ids(queue)).toEqual(['a', 'g', 'e', 'c', 'd', 'f', 'h']);
    expect((await sheets.playQueueGetAll()).map((item) => item.id)).toEqual(ids(queue));
  });

  it('after a failed write, keeps every edit in memory and stores the whole list with the next one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let failures = 1;
    const { sheets, store } = storedQueue((operation) => operation === 'add' && failures-- > 0);
    const published: string[][] = [];
    const queue = new PlayQueue({ store, publish: (list) => published.push(list.map((item) => item.id)) });
    await burst(queue);
    expect(ids(queue)).toEqual(['a', 'g', 'e', 'c', 'd', 'f', 'h']);
    queue.append(track('i'));
    await queue.whenSaved();
    expect((await sheets.playQueueGetAll()).map((item) => item.id)).toEqual(ids(queue));
    expect(await sheets.getRawMusicItem('qq', 'e')).toMatchObject({ lyric: 'raw e' });
    expect(published.at(-1)).toEqual(ids(queue));
  });

  it('loads without radio items, drops them from the store and finds the saved current track', async () => {
    const radioItem = {
      platform: 'radio-browser',
      id: 'r',
      title: '',
      artist: '',
      album: '',
      duration: null,
      artwork: null,
      raw: null,
    };
    const radio = {
      sheetId: '__play_queue__',
      platform: 'radio-browser',
      musicId: 'r',
      sortOrder: -1,
      addedAt: 1,
    };
    const { sheets, store } = storedQueue(
      undefined,
      memoryFile({ relations: [radio], items: { 'radio-browser\u0000r': radioItem } }),
    );
    await sheets.playQueueAdd(tracks('a', 'b'), 1);
    expect((await sheets.playQueueGetAll()).map((item) => item.id)).toEqual(['r', 'a', 'b']);
    localStorage.setItem('player.currentMusic', JSON.stringify(track('b')));
    const queue = new PlayQueue({ store, publish: () => {} });
    await queue.setup();
    expect(ids(queue)).toEqual(['a', 'b']);
    expect(queue.getCurrentIndex()).toBe(1);
    await queue.whenSaved();
    expect((await sheets.playQueueGetAll()).map((item) => item.id)).toEqual(['a', 'b']);

    localStorage.setItem('player.currentMusic', JSON.stringify({ platform: 'radio-domestic', id: 'wyfm:1' }));
    await queue.setup();
    expect(localStorage.getItem('player.currentMusic')).toBeNull();
  });
});
