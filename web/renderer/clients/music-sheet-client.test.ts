import { createStore } from 'jotai';
import { describe, expect, it, vi } from 'vitest';
import {
  PackedSongs,
  SHEET_ITEM_LIMIT,
  createMusicSheetService,
  type MusicItem,
  type MusicSheetService,
} from '@infra/music-sheet';
import {
  currentMusicListAtom,
  currentSheetLoadingAtom,
  MusicSheetClient,
  sheetListAtom,
} from './music-sheet-client';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

const song = (id: string, fields: Partial<MusicItem> = {}): MusicItem => ({
  platform: 'qq',
  id,
  title: `Song ${id}`,
  artist: 'Band',
  ...fields,
});

function memoryFile() {
  const doc = { sheets: [], relations: [] as never, items: {} as never, starred: [] };
  return { load: async () => doc, get: () => doc, isLoaded: () => true, scheduleSave: () => {} };
}

async function clientWith(change: (service: MusicSheetService) => void = () => {}) {
  const service = createMusicSheetService({ file: memoryFile() });
  change(service);
  const store = createStore();
  const client = new MusicSheetClient(service, store);
  await client.setup();
  return { service, store, client };
}

const idsOf = (list: Array<{ id: string }>) => list.map((item) => item.id);

// Holds back the answers of one store read: each answer is taken when asked for (the state
// before any later change) and handed over only on `release`.
function holdAnswers<T extends unknown[], R>(read: (...args: T) => Promise<R>) {
  const gates: Array<() => void> = [];
  let holding = true;
  const held = async (...args: T): Promise<R> => {
    const answer = await read(...args);
    if (holding) await new Promise<void>((resolve) => gates.push(resolve));
    return answer;
  };
  return {
    held,
    waiting: () => gates.length,
    release: () => {
      holding = false;
      for (const open of gates.splice(0)) open();
    },
  };
}

describe('MusicSheetClient', () => {
  it('shows additions at once, radio items aside, and the store follows', async () => {
    const { service, client } = await clientWith();
    await client.openSheet('favorite');
    const favoriteChange = vi.fn();
    client.on('favoriteChange', favoriteChange);
    client.addMusicToFavorite([song('1'), { platform: 'radio-browser', id: 'r' }]);
    client.addMusicToFavorite([song('2'), song('1')]);
    expect(idsOf(client.getCurrentMusicList())).toEqual(['2', '1']);
    expect(client.isFavoriteMusic({ platform: 'qq', id: '2' })).toBe(true);
    expect(favoriteChange).toHaveBeenCalledTimes(2);
    await client.whenIdle();
    expect(idsOf((await service.getSheetDetail('favorite'))!.musicList)).toEqual(['2', '1']);
  });

  it('after a failed change, drops the later ones, shows the stored state again and reports the error', async () => {
    const { client } = await clientWith((service) => {
      const add = service.addMusic;
      service.addMusic = async (sheetId, items) => {
        if ((items[0] as MusicItem).id === 'bad') throw new Error('歌单歌曲数量已达上限（100000）');
        return add(sheetId, items);
      };
    });
    await client.openSheet('favorite');
    const errors: Error[] = [];
    client.onError((error) => errors.push(error));
    client.addMusicToFavorite([song('ok')]);
    client.addMusicToFavorite([song('bad')]);
    client.addMusicToFavorite([song('after')]);
    expect(idsOf(client.getCurrentMusicList())).toEqual(['after', 'bad', 'ok']);
    await client.whenIdle();
    await vi.waitFor(() => expect(errors).toHaveLength(1), LOAD_WAIT);
    expect(errors[0].message).toBe('歌单歌曲数量已达上限（100000）');
    expect(idsOf(client.getCurrentMusicList())).toEqual(['ok']);
    expect(client.isFavoriteMusic(song('after'))).toBe(false);
  });

  it('shows and stores packed songs in one order with the changes made while they unpack', async () => {
    const { service, client } = await clientWith();
    await client.openSheet('favorite');
    const packed = new PackedSongs();
    packed.pushText(JSON.stringify([song('a'), song('b')]), 2);
    client.addMusicToSheet(packed, 'favorite');
    client.addMusicToSheet([song('c')], 'favorite');
    await client.whenIdle();
    const stored = idsOf((await service.getSheetDetail('favorite'))!.musicList);
    expect([...stored].sort()).toEqual(['a', 'b', 'c']);
    expect(idsOf(client.getCurrentMusicList())).toEqual(stored);
    expect(client.isFavoriteMusic(song('b'))).toBe(true);
  });

  it('makes no more packed songs than a sheet can hold, and counts the rest as left out', async () => {
    const given: number[] = [];
    const { client } = await clientWith((service) => {
      // A sheet with room for all but 7 of what it is given.
      service.addMusic = async (_sheetId, items) => {
        given.push(items.length);
        return { added: items.length - 7, truncated: 7 };
      };
    });
    const sheet = await client.addSheet('大');
    const packed = new PackedSongs();
    const ids = Array.from({ length: SHEET_ITEM_LIMIT + 25 }, (_, i) => song(String(i)));
    packed.pushText(JSON.stringify(ids.slice(0, 60_000)), 60_000);
    packed.pushItems(ids.slice(60_000));
    const leftOut: number[] = [];
    client.onTruncated((sheetId, count) => {
      if (sheetId === sheet.id) leftOut.push(count);
    });
    client.addMusicToSheet(packed, sheet.id);
    await client.whenIdle();
    expect(given).toEqual([SHEET_ITEM_LIMIT]);
    expect(leftOut).toEqual([7 + 25]);
  });

  it('shows the stored songs of the open sheet after an add the store cut short', async () => {
    const { store, client } = await clientWith((service) => {
      const add = service.addMusic;
      service.addMusic = async (sheetId, items) => {
        await add(sheetId, items.slice(0, 1));
        return { added: 1, truncated: items.length - 1 };
      };
    });
    await client.openSheet('favorite');
    const leftOut: number[] = [];
    client.onTruncated((_sheetId, count) => leftOut.push(count));
    client.addMusicToFavorite([song('kept'), song('cut')]);
    await client.whenIdle();
    await vi.waitFor(() => expect(leftOut).toEqual([1]), LOAD_WAIT);
    expect(idsOf(store.get(currentMusicListAtom))).toEqual(['kept']);
    expect(client.isFavoriteMusic(song('cut'))).toBe(false);
  });

  it('clears and removes at once in the open list and the favourite set', async () => {
    const { service, client } = await clientWith();
    client.addMusicToFavorite([song('1'), song('2'), song('3')]);
    await client.openSheet('favorite');
    client.removeFromAllSheets([{ platform: 'qq', id: '2' }]);
    expect(idsOf(client.getCurrentMusicList())).toEqual(['1', '3']);
    expect(client.isFavoriteMusic(song('2'))).toBe(false);
    client.clearSheet('favorite');
    expect(client.getCurrentMusicList()).toEqual([]);
    expect(client.isFavoriteMusic(song('1'))).toBe(false);
    await client.whenIdle();
    expect((await service.getSheetDetail('favorite'))!.musicList).toEqual([]);
  });

  it('reloads the open sheet when another service changes it', async () => {
    const { service, client } = await clientWith();
    await client.openSheet('__downloaded__');
    await service.addMusicToDownloaded(song('d'));
    await vi.waitFor(() => expect(idsOf(client.getCurrentMusicList())).toEqual(['d']), LOAD_WAIT);
  });

  // The open page equals the store after every change, whoever made it and whenever it came.
  it.each([
    [
      'the page adds to it (the heart)',
      (client: MusicSheetClient) => client.addMusicToFavorite([song('new')]),
    ],
    [
      'another window adds through the store',
      (_client: MusicSheetClient, service: MusicSheetService) =>
        void service.addMusic('favorite', [song('new')]),
    ],
  ])('shows a change made while the first read is under way: %s', async (_case, change) => {
    let hold!: ReturnType<
      typeof holdAnswers<[string], Awaited<ReturnType<MusicSheetService['getSheetDetail']>>>
    >;
    const { service, store, client } = await clientWith((service) => {
      void service.addMusic('favorite', [song('old')]);
      hold = holdAnswers(service.getSheetDetail.bind(service));
      service.getSheetDetail = hold.held;
    });
    const opened = client.openSheet('favorite');
    await vi.waitFor(() => expect(hold.waiting()).toBe(1), LOAD_WAIT);
    change(client, service);
    hold.release();
    await opened;
    await client.whenIdle();
    await vi.waitFor(() => expect(store.get(currentSheetLoadingAtom)).toBe(false), LOAD_WAIT);
    await vi.waitFor(() => expect(idsOf(client.getCurrentMusicList())).toEqual(['new', 'old']), LOAD_WAIT);
    expect(client.isFavoriteMusic(song('new'))).toBe(true);
  });

  it("reads the open sheet again for another's change, not for its own", async () => {
    const { service, client } = await clientWith();
    await client.openSheet('favorite');
    const reads = vi.spyOn(service, 'getSheetDetail');
    client.addMusicToFavorite([song('mine')]);
    await client.whenIdle();
    expect(reads).not.toHaveBeenCalled();
    await service.addMusic('favorite', [song('theirs')]);
    await vi.waitFor(
      () => expect(idsOf(client.getCurrentMusicList())).toEqual(['theirs', 'mine']),
      LOAD_WAIT,
    );
    await service.removeMusic('favorite', [song('mine')]);
    await vi.waitFor(() => expect(idsOf(client.getCurrentMusicList())).toEqual(['theirs']), LOAD_WAIT);
    expect(client.isFavoriteMusic(song('mine'))).toBe(false);
  });

  it('lists a sheet made while its first read of the list is under way', async () => {
    const service = createMusicSheetService({ file: memoryFile() });
    const hold = holdAnswers(service.getAllSheets.bind(service));
    service.getAllSheets = hold.held;
    const store = createStore();
    const client = new MusicSheetClient(service, store);
    const ready = client.setup();
    await vi.waitFor(() => expect(hold.waiting()).toBe(1), LOAD_WAIT);
    await service.createSheet({ title: '早到的歌单' });
    hold.release();
    await ready;
    await vi.waitFor(
      () => expect(store.get(sheetListAtom).map((sheet) => sheet.title)).toContain('早到的歌单'),
      LOAD_WAIT,
    );
  });

  it('keeps only the answer for the sheet opened last', async () => {
    const { service, store, client } = await clientWith();
    const other = await client.addSheet('其他');
    client.addMusicToSheet([song('x')], other.id);
    await client.whenIdle();
    const first = client.openSheet(other.id);
    const second = client.openSheet('favorite');
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toMatchObject({ id: 'favorite' });
    expect(store.get(currentMusicListAtom)).toEqual([]);
    expect(store.get(currentSheetLoadingAtom)).toBe(false);
    expect(idsOf((await service.getSheetDetail(other.id))!.musicList)).toEqual(['x']);
  });

  it('searches the open sheet by title or artist, ignoring case', async () => {
    const { client } = await clientWith();
    await client.openSheet('favorite');
    client.addMusicToFavorite([
      song('1', { title: 'Hello' }),
      song('2', { artist: 'HELLO band' }),
      song('3'),
    ]);
    expect(idsOf(client.searchInCurrentSheet('hello'))).toEqual(['1', '2']);
    expect(client.searchInCurrentSheet('')).toHaveLength(3);
  });

  it('tracks starred sheets and reports a refused star', async () => {
    const { client } = await clientWith();
    const errors = vi.fn();
    client.onError(errors);
    await client.starMusicSheet({ platform: 'qq', id: 5, title: 'list' });
    expect(client.isSheetStarred({ platform: 'qq', id: '5' })).toBe(true);
    await client.starMusicSheet({ platform: '', id: 1 });
    expect(errors).toHaveBeenCalledTimes(1);
  });
});
