import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { musicItemKey } from './music-item';
import { isSheetDocument } from './document-shape';
import { SheetDocumentWriter } from './serialize';
import { Slicer } from './slicer';
import { createMusicSheetService } from './service';
import { MusicSheetStore } from './store';
import { memoryFile, relations, song, type InitialDocument } from './test-support';
import type { SheetEvent } from './types';

function setup(initial: InitialDocument = {}) {
  let next = 0;
  const file = memoryFile(initial);
  const service = createMusicSheetService({ file, newId: () => `id-${++next}`, now: () => 1000 });
  const events: SheetEvent[] = [];
  service.onMusicSheetEvent((event) => events.push(event));
  return { service, file, events };
}

async function queueSortOrders(service: ReturnType<typeof setup>['service'], sheetId: string) {
  const detail = await service.getSheetDetail(sheetId);
  return detail?.musicList.map((item) => item.id);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a sheet file the store has to mend', () => {
  it('drops a listed song it keeps no record of, keeps the file aside, and no longer counts the sync mark', async () => {
    const listed = relations('favorite', 3);
    const items = Object.fromEntries(
      ['0', '2'].map((id) => [`netease\u0000${id}`, song(id)]),
    ) as unknown as InitialDocument['items'];
    const file = memoryFile({ relations: listed, items, syncMark: 'mark-of-the-last-sync' });
    const mended: number[] = [];
    file.keepMended = (dropped) => {
      mended.push(dropped);
      return Promise.resolve();
    };
    const service = createMusicSheetService({ file, now: () => 1000 });
    expect((await service.getSheetDetail('favorite'))?.musicList.map((m) => m.id)).toEqual(['0', '2']);
    expect(mended).toEqual([1]);
    expect(await service.getSyncMark()).toBeNull();
    expect(file.get().relations).toHaveLength(2);
    expect(file.saves).toBeGreaterThan(0);
  });

  const stored = (ids: string[]) =>
    Object.fromEntries(
      ids.map((id) => [`netease\u0000${id}`, song(id)]),
    ) as unknown as InitialDocument['items'];
  const mine = (id: string) => ({
    id,
    title: '我的',
    artwork: null,
    description: null,
    type: 'user' as const,
    folderPath: null,
    sortOrder: 0,
    createdAt: 1,
    updatedAt: 1,
  });

  it.each<[string, InitialDocument, number]>([
    [
      "a sheet's record gone while its songs stay",
      { relations: relations('s1', 2), items: stored(['0', '1']) },
      2,
    ],
    [
      'a relation naming a sheet the file does not hold',
      {
        sheets: [mine('s1')],
        relations: [...relations('s1', 1), ...relations('gone', 1, 1)],
        items: stored(['0', '1']),
      },
      1,
    ],
    [
      'a song no sheet names (its relation lost)',
      { sheets: [mine('s1')], relations: relations('s1', 1), items: stored(['0', '1']) },
      1,
    ],
    [
      'a sheet listed twice',
      { sheets: [mine('s1'), mine('s1')], relations: relations('s1', 1), items: stored(['0']) },
      1,
    ],
  ])('mends %s: told, kept aside, the mark dropped', async (_, initial, dropped) => {
    const file = memoryFile({ ...initial, syncMark: 'm' });
    const mended: number[] = [];
    file.keepMended = (count) => {
      mended.push(count);
      return Promise.resolve();
    };
    const service = createMusicSheetService({ file, now: () => 1000 });
    expect(await service.getSyncMark()).toBeNull();
    expect(mended).toEqual([dropped]);
    const ids = (await service.getAllSheets()).map((sheet) => sheet.id);
    expect(ids).toEqual([...new Set(ids)]);
    // Nothing is left that a later start would find broken again.
    const doc = file.get();
    const sheetIds = new Set(doc.sheets.map((sheet) => sheet.id));
    const named = new Set<string>();
    for (const r of doc.relations) {
      expect(sheetIds.has(r.sheetId)).toBe(true);
      named.add(r.musicId);
    }
    for (const [, songs] of doc.items.groups())
      for (const id of songs.keys()) expect(named.has(id)).toBe(true);
  });

  it('takes songs no sheet names as a clean-up still to come where the file says so', async () => {
    const file = memoryFile({
      sheets: [mine('s1')],
      relations: relations('s1', 1),
      items: stored(['0', '1']),
      syncMark: 'm',
      looseSongs: true,
    });
    const keepMended = vi.fn(() => Promise.resolve());
    file.keepMended = keepMended;
    const service = createMusicSheetService({ file, now: () => 1000 });
    expect(await service.getSyncMark()).toBe('m');
    expect(keepMended).not.toHaveBeenCalled();
  });

  it('saves the clean-up still to come with the removal that leaves it', async () => {
    const { service, file } = setup({ relations: relations('favorite', 2), items: stored(['0', '1']) });
    await service.removeMusic('favorite', [song('0')]);
    expect(file.get().looseSongs).toBe(true);
    const written = (await new SheetDocumentWriter(async () => {}).write(file.get())).join('');
    expect(JSON.parse(written)).toMatchObject({ looseSongs: true });
  });

  it('leaves a whole file and its mark as they are', async () => {
    const items = Object.fromEntries(
      ['0', '1'].map((id) => [`netease\u0000${id}`, song(id)]),
    ) as unknown as InitialDocument['items'];
    const file = memoryFile({ relations: relations('favorite', 2), items, syncMark: 'm' });
    const keepMended = vi.fn(() => Promise.resolve());
    file.keepMended = keepMended;
    const service = createMusicSheetService({ file, now: () => 1000 });
    expect(await service.getSyncMark()).toBe('m');
    expect(keepMended).not.toHaveBeenCalled();
  });
});

describe('addMusic', () => {
  const radio = { platform: 'radio-browser', id: 'x', title: 'FM' };
  it.each([
    {
      name: 'new songs go in front of the old ones, in the given order',
      existing: [{ musicId: 'old', sortOrder: -2 }],
      items: [song('a'), song('b'), song('c')],
      result: { added: 3, truncated: 0 },
      order: ['a', 'b', 'c', 'old'],
      sortOrders: { a: -5, b: -4, c: -3 },
    },
    {
      name: 'a song already in the sheet keeps one relation and still counts',
      existing: [{ musicId: 'a', sortOrder: 0 }],
      items: [song('a', { title: '新标题' }), song('b'), song('b')],
      result: { added: 3, truncated: 0 },
      order: ['b', 'a'],
      sortOrders: { a: 0, b: -2 },
    },
    {
      name: 'a song already in a sheet longer than the added list keeps one relation',
      existing: [
        { musicId: 'a', sortOrder: 0 },
        { musicId: 'x', sortOrder: 1 },
        { musicId: 'y', sortOrder: 2 },
      ],
      items: [song('a', { title: '新标题' }), song('b')],
      result: { added: 2, truncated: 0 },
      order: ['b', 'a', 'x', 'y'],
      sortOrders: { a: 0, b: -1 },
    },
    {
      name: 'radio items are dropped before counting',
      existing: [],
      items: [radio, song('a')],
      result: { added: 1, truncated: 0 },
      order: ['a'],
      sortOrders: { a: -1 },
    },
    {
      name: 'radio items alone add nothing',
      existing: [],
      items: [radio],
      result: { added: 0, truncated: 0 },
      order: [],
    },
  ])('$name', async ({ existing, items, result, order, sortOrders }) => {
    const { service, file, events } = setup({
      relations: existing.map((r) => ({ sheetId: 'favorite', platform: 'netease', addedAt: 1, ...r })),
      items: Object.fromEntries(
        existing.map((r) => [
          `netease\u0000${r.musicId}`,
          { ...song(r.musicId), id: r.musicId, duration: null, raw: null },
        ]),
      ) as never,
    });
    await expect(service.addMusic('favorite', items)).resolves.toEqual(result);
    expect(await queueSortOrders(service, 'favorite')).toEqual(order);
    const doc = file.get();
    for (const [id, sortOrder] of Object.entries(sortOrders ?? {})) {
      expect(doc.relations.filter((r) => r.musicId === id).map((r) => r.sortOrder)).toEqual([sortOrder]);
    }
    if (result.added > 0) expect(events).toContainEqual({ origin: 'user', sheetId: 'favorite' });
  });

  it('adds a song given twice once, also when another sheet or an earlier add stored it', async () => {
    const { service, file } = setup();
    const other = await service.createSheet({ title: '别的' });
    await service.addMusic(other.id, [song('a')]);
    await service.addMusic('favorite', [song('a'), song('b'), song('a'), song('b')]);
    await service.addMusic('favorite', [song('c'), song('b'), song('c')]);
    expect(await queueSortOrders(service, 'favorite')).toEqual(['c', 'a', 'b']);
    expect(file.get().relations.filter((r) => r.sheetId === 'favorite')).toHaveLength(3);
  });

  it('refreshes the stored copy of a song it already has', async () => {
    const { service } = setup();
    await service.addMusic('favorite', [song(7, { title: 'old', extra: 1 })]);
    await service.addMusic('favorite', [song(7, { title: 'new', extra: 2 })]);
    expect(await service.getRawMusicItem('netease', '7')).toMatchObject({ id: '7', title: 'new', extra: 2 });
  });

  it('fills a sheet up to the limit and then refuses', async () => {
    const full = relations('favorite', 99999);
    const items = Object.fromEntries(full.map((r) => [`netease\u0000${r.musicId}`, song(r.musicId)]));
    const { service } = setup({ relations: full, items: items as unknown as InitialDocument['items'] });
    await expect(service.addMusic('favorite', [song('x'), song('y'), song('z')])).resolves.toEqual({
      added: 1,
      truncated: 2,
    });
    await expect(service.addMusic('favorite', [song('w')])).rejects.toThrow('歌单歌曲数量已达上限（100000）');
  });

  it('adds nothing to the legacy radio sheet and refuses a sheet that does not exist', async () => {
    const { service } = setup();
    await expect(service.addMusic('__radio_favorite__', [song(1)])).resolves.toEqual({
      added: 0,
      truncated: 0,
    });
    await expect(service.addMusic('gone', [song(1)])).rejects.toThrow('歌单不存在');
  });

  it('keeps the song as it was when added, even when the caller changes it later', async () => {
    const { service } = setup();
    const item = song(3);
    await service.addMusic('favorite', [item]);
    item.title = 'changed';
    expect(await service.getRawMusicItem('netease', 3)).toMatchObject({ title: '歌曲 3' });
  });

  it('keeps the earlier full copy when a light copy of the same song is added', async () => {
    const { service } = setup();
    await service.addMusic('favorite', [song(1, { lyric: 'x' })]);
    await service.addMusic('favorite', [{ ...song(1), artwork: undefined, $slim: true }]);
    expect(await service.getRawMusicItem('netease', 1)).toMatchObject({ lyric: 'x' });
    expect((await service.getSheetDetail('favorite'))?.musicList[0].artwork).toBe('cover-1');
  });
});

describe('sheets', () => {
  it.each([
    ['deleteSheet', 'favorite', '无法删除默认收藏歌单'],
    ['deleteSheet', '__play_queue__', '无法删除系统歌单'],
    ['deleteSheet', '__downloaded__', '无法删除系统歌单'],
    ['deleteSheet', '__radio_favorite__', '无法删除系统歌单'],
    ['updateSheet', '__play_queue__', '无法修改系统歌单'],
  ] as const)('%s(%s) fails with %s', async (operation, id, message) => {
    const { service } = setup();
    const call =
      operation === 'deleteSheet' ? service.deleteSheet(id) : service.updateSheet({ id, title: 'x' });
    await expect(call).rejects.toThrow(message);
  });

  it('lists user sheets by order then newest first, with counts and the newest cover', async () => {
    let now = 0;
    const service = createMusicSheetService({
      file: memoryFile(),
      newId: () => `id-${now}`,
      now: () => ++now,
    });
    const older = await service.createSheet({ title: '旧' });
    const newer = await service.createSheet({ title: '新' });
    await service.addMusic(newer.id, [song(1)]);
    await service.addMusic(newer.id, [song(2, { artwork: null }), song(3)]);
    const list = await service.getAllSheets();
    expect(list.map((s) => [s.title, s.worksNum])).toEqual([
      ['默认收藏', 0],
      ['新', 3],
      ['旧', 0],
    ]);
    expect(list[1].latestArtwork).toBe('cover-3');
    expect(list.some((s) => s.id === older.id)).toBe(true);
    const detail = await service.getSheetDetail(newer.id);
    expect([detail?.worksNum, detail?.latestArtwork]).toEqual([3, 'cover-3']);
  });

  it('takes the cover of songs added together from the first stored, whatever the sheet order', async () => {
    const { service } = setup();
    const sheet = await service.createSheet({ title: 'a' });
    await service.addMusic(sheet.id, [song(1), song(2)]);
    await service.updateMusicOrder(sheet.id, [song(2), song(1)]);
    const detail = await service.getSheetDetail(sheet.id);
    expect(detail?.musicList.map((item) => item.id)).toEqual(['2', '1']);
    expect(detail?.latestArtwork).toBe('cover-1');
    expect((await service.getAllSheets()).find((s) => s.id === sheet.id)?.latestArtwork).toBe('cover-1');
  });

  it('updates only the fields given, keeping artwork on null', async () => {
    const { service } = setup();
    const sheet = await service.createSheet({ title: 'a', artwork: 'pic' });
    await service.updateSheet({ id: sheet.id, title: 'b', artwork: null });
    await service.updateSheet({ id: 'missing', title: 'c' });
    expect((await service.getSheetDetail(sheet.id))?.title).toBe('b');
    expect((await service.getSheetDetail(sheet.id))?.artwork).toBe('pic');
  });

  it('stores only what its file reader accepts, whatever a caller hands it', async () => {
    const { service, file } = setup();
    const odd = { title: 7, artwork: 1, description: {}, type: 'smart', folderPath: false } as never;
    const sheet = await service.createSheet(odd);
    await service.updateSheet({ id: sheet.id, title: 8, sortOrder: NaN } as never);
    await service.addMusic(sheet.id, [song('a')]);
    const text = (await new SheetDocumentWriter(async () => {}).write(file.get())).join('');
    await expect(isSheetDocument(JSON.parse(text), new Slicer())).resolves.toBe(true);
  });

  it('hides radio stations kept by an older version from every list and count', async () => {
    const { service, file } = setup({
      sheets: [],
      relations: [
        { sheetId: 'favorite', platform: 'radio-domestic', musicId: 'wyfm:1', sortOrder: 0, addedAt: 1 },
        { sheetId: '__radio_favorite__', platform: 'radio-browser', musicId: 'u', sortOrder: 0, addedAt: 1 },
      ],
    });
    await service.addMusic('favorite', [song(1)]);
    await service.clearSheet('favorite');
    expect((await service.getAllSheets())[0].worksNum).toBe(0);
    expect(await service.getSheetDetail('__radio_favorite__')).toBeNull();
    expect(file.get().relations).toHaveLength(2);
  });

  it('gives the keys of exactly the songs a sheet lists', async () => {
    const { service } = setup({
      sheets: [],
      relations: [
        { sheetId: 'favorite', platform: 'radio-domestic', musicId: 'wyfm:1', sortOrder: 0, addedAt: 1 },
        { sheetId: 'favorite', platform: 'kw', musicId: 'gone', sortOrder: 1, addedAt: 1 },
      ],
    });
    await service.addMusic('favorite', [song(1), song(2)]);
    const listed = (await service.getSheetDetail('favorite'))!.musicList.map(musicItemKey);
    expect(listed).toHaveLength(2);
    expect((await service.getSheetMusicKeys('favorite')).sort()).toEqual(listed.sort());
    expect(await service.getSheetMusicKeys('missing')).toEqual([]);
    expect(await service.getSheetMusicKeys('__radio_favorite__')).toEqual([]);
  });

  it('signals user-sheet changes except for the system sheets', async () => {
    const { service } = setup();
    const mutated = vi.fn();
    service.onUserSheetsMutated(mutated);
    service.onUserSheetsMutated(() => {
      throw new Error('broken listener');
    });
    await service.addMusic('favorite', [song(1)]);
    await service.addMusic('__downloaded__', [song(1)]);
    await service.clearSheet('__play_queue__');
    expect(mutated).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith('[musicSheet] mutation listener error:', expect.any(Error));
  });

  it('removes a track from every sheet but the queue', async () => {
    const { service } = setup();
    const sheet = await service.createSheet({ title: 'a' });
    // The same id on another platform is another song.
    const elsewhere = { ...song(1), platform: 'qq' };
    for (const id of ['favorite', sheet.id]) await service.addMusic(id, [song(1), song(2), elsewhere]);
    await service.playQueueSet([song(1)]);
    await service.removeFromAllSheets([{ platform: 'netease', id: 1 }]);
    const left = async (id: string) =>
      (await service.getSheetDetail(id))?.musicList.map((item) => `${item.platform}:${item.id}`);
    expect(await left('favorite')).toEqual(['netease:2', 'qq:1']);
    expect(await left(sheet.id)).toEqual(['netease:2', 'qq:1']);
    expect((await service.playQueueGetAll()).map((s) => s.id)).toEqual(['1']);
  });

  it('lists each download once, the newest first, and forgets one removed', async () => {
    const { service, file } = setup({
      relations: [{ sheetId: '__downloaded__', platform: 'netease', musicId: '9', sortOrder: 5, addedAt: 1 }],
      items: { 'netease\u00009': { ...song('9'), duration: null, raw: null } } as never,
    });
    for (const id of [1, 2, 1]) await service.addMusicToDownloaded(song(id));
    const downloaded = async () =>
      (await service.getSheetDetail('__downloaded__'))?.musicList.map((s) => s.id);
    expect(await downloaded()).toEqual(['2', '1', '9']);
    // Each goes just before the first, whatever the numbers the file holds.
    const stored = file.get().relations.toArray();
    expect(stored.map((r) => r.sortOrder)).toEqual([5, 4, 3]);
    await service.removeFromDownloaded('netease', 1);
    expect(await downloaded()).toEqual(['2', '9']);
  });

  it('orders songs by their index in the given list, leaving the others', async () => {
    const { service } = setup();
    await service.addMusic('favorite', [song(1), song(2), song(3)]);
    await service.updateMusicOrder('favorite', [song(3), song(1)]);
    expect(await queueSortOrders(service, 'favorite')).toEqual(['2', '3', '1']);
  });
});

describe('a sheet read again', () => {
  type Service = ReturnType<typeof setup>['service'];
  const renamedSong = async (service: Service) => {
    const other = await service.createSheet({ title: '别处' });
    await service.addMusic(other.id, [song(2, { title: '新名字' })]);
  };
  it.each<[string, (service: Service, sheetId: string) => Promise<unknown>, string, string[]]>([
    ['an add', (service, id) => service.addMusic(id, [song(3)]), '甲', ['歌曲 3', '歌曲 1', '歌曲 2']],
    ['a removal', (service, id) => service.removeMusic(id, [song(1)]), '甲', ['歌曲 2']],
    ['a removal from every sheet', (service) => service.removeFromAllSheets([song(2)]), '甲', ['歌曲 1']],
    [
      'a new order',
      (service, id) => service.updateMusicOrder(id, [song(2), song(1)]),
      '甲',
      ['歌曲 2', '歌曲 1'],
    ],
    ['a new title', (service, id) => service.updateSheet({ id, title: '乙' }), '乙', ['歌曲 1', '歌曲 2']],
    ['a song stored again from another sheet', renamedSong, '甲', ['歌曲 1', '新名字']],
    ['clearing it', (service, id) => service.clearSheet(id), '甲', []],
    [
      'the sheets of a sync',
      (service, id) => service.applySyncedSheets([{ id, title: '丙', musicList: [song(9)] }]),
      '丙',
      ['歌曲 9'],
    ],
  ])('shows %s made after the last read', async (_change, change, title, songs) => {
    const { service } = setup();
    const sheet = await service.createSheet({ title: '甲' });
    await service.addMusic(sheet.id, [song(1), song(2)]);
    const titles = async () => {
      const detail = await service.getSheetDetail(sheet.id);
      return [detail?.title, detail?.musicList.map((item) => item.title)];
    };
    // What a caller does with the list it was given stays its own.
    (await service.getSheetDetail(sheet.id))?.musicList.pop();
    expect(await titles()).toEqual(['甲', ['歌曲 1', '歌曲 2']]);
    await change(service, sheet.id);
    expect(await titles()).toEqual([title, songs]);
  });
});

describe('orphan clean-up', () => {
  it('deletes the stored copy of a track no sheet names, 5 s after the removal', async () => {
    vi.useFakeTimers();
    const { service } = setup();
    await service.addMusic('favorite', [song(1), song(2)]);
    await service.removeMusic('favorite', [{ platform: 'netease', id: '1' }]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(await service.getRawMusicItem('netease', 1)).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(await service.getRawMusicItem('netease', 1)).toBeNull();
    expect(await service.getRawMusicItem('netease', 2)).not.toBeNull();
  });
});

describe('stored play queue', () => {
  it('inserts at a clamped index, moving tracks already queued, and renumbers', async () => {
    const { service, file } = setup();
    await service.playQueueSet([song(1), song(2), song(3)]);
    await service.playQueueAdd([song(3), song(9)], 1);
    await service.playQueueAdd([song(8)], 99);
    expect((await service.playQueueGetAll()).map((s) => s.id)).toEqual(['1', '3', '9', '2', '8']);
    const queue = file.get().relations.filter((r) => r.sheetId === '__play_queue__');
    expect(queue.map((r) => r.sortOrder).sort()).toEqual([0, 1, 2, 3, 4]);
  });

  it('copies the source sheet only when it is the list being played', async () => {
    const { service } = setup();
    await service.addMusic('favorite', [song(1), song(2)]);
    const favourites = (await service.getSheetDetail('favorite'))!.musicList;
    await service.playQueueSet(favourites, 'favorite');
    expect((await service.playQueueGetAll()).map((s) => s.id)).toEqual(['1', '2']);
    await service.playQueueSet([song(2)], 'favorite');
    expect((await service.playQueueGetAll()).map((s) => s.id)).toEqual(['2']);
  });

  it('never stores radio items, not even from the favourites', async () => {
    const { service } = setup({
      relations: [{ sheetId: 'favorite', platform: 'radio-browser', musicId: 'r', sortOrder: 0, addedAt: 1 }],
    });
    await service.playQueueSet([{ platform: 'radio-domestic', id: 'wyfm:1' }, song(1)]);
    await service.playQueueAdd([{ platform: 'radio-browser', id: 'r' }], 0);
    expect((await service.playQueueGetAll()).map((s) => s.id)).toEqual(['1']);
  });
});

describe('imports', () => {
  async function withUserSheet() {
    const fixture = setup();
    const existing = await fixture.service.createSheet({ title: '旧歌单' });
    await fixture.service.addMusic('favorite', [song('old')]);
    return { ...fixture, existing };
  }

  it('overwrite replaces the favourites songs, keeps the sheet and reuses free ids', async () => {
    const { service, events } = await withUserSheet();
    const progress = vi.fn();
    const result = await service.importSheets(
      [
        { id: 'favorite', title: '我喜欢', musicList: [song(1), song(2), song(1), null] },
        { id: 'kept-id', title: '导入', musicList: [song(3), { platform: 'radio-browser', id: 'r' }] },
        { id: '__play_queue__', title: '伪装', musicList: [] },
      ],
      'overwrite',
      progress,
    );
    expect(result).toEqual({ sheetsCount: 3, songsCount: 3 });
    expect(await queueSortOrders(service, 'favorite')).toEqual(['1', '2']);
    const titles = (await service.getAllSheets()).map((s) => [s.id, s.title]);
    expect(titles).toEqual(
      expect.arrayContaining([
        ['favorite', '默认收藏'],
        ['kept-id', '导入'],
      ]),
    );
    expect(titles).not.toContainEqual(expect.arrayContaining(['旧歌单']));
    expect(titles.find(([, title]) => title === '伪装')?.[0]).toMatch(/^id-/);
    expect(progress.mock.calls).toEqual([
      [1, 3, '我喜欢'],
      [2, 3, '导入'],
      [3, 3, '伪装'],
    ]);
    expect(events.at(-1)).toEqual({ origin: 'internal' });
  });

  it('append gives a sheet whose id exists a new one, and adds after the existing songs', async () => {
    const { service, existing } = await withUserSheet();
    await service.importSheets(
      [
        { id: existing.id, title: '同名', musicList: [song(5)] },
        { id: 'favorite', musicList: [song(6), song('old')] },
      ],
      'append',
    );
    const sheets = await service.getAllSheets();
    expect(sheets.filter((s) => s.title === '同名').map((s) => s.id)).not.toContain(existing.id);
    expect(sheets.some((s) => s.id === existing.id)).toBe(true);
    expect(await queueSortOrders(service, 'favorite')).toEqual(['old', '6']);
  });

  it('a backup holding only the legacy radio sheet changes nothing, even when overwriting', async () => {
    const { service, file } = await withUserSheet();
    const before = JSON.stringify(file.get());
    const result = await service.importSheets(
      [{ id: '__radio_favorite__', musicList: [song(1)] }],
      'overwrite',
    );
    expect(result).toEqual({ sheetsCount: 0, songsCount: 0 });
    expect(JSON.stringify(file.get())).toBe(before);
  });

  it('synced sheets take their position as order and keep their ids', async () => {
    const { service } = await withUserSheet();
    await service.applySyncedSheets([
      { id: 'b', title: 'B', musicList: [song(1)] },
      { id: 'a', title: 'A', musicList: [] },
    ]);
    expect((await service.getAllSheets()).map((s) => s.id)).toEqual(['favorite', 'b', 'a']);
    expect(await queueSortOrders(service, 'favorite')).toEqual([]);
  });
});

describe('starred sheets', () => {
  it('replaces an entry in place, orders by given position and removes', async () => {
    const { service } = setup();
    await service.starSheet({ platform: 'qq', id: 1, title: 'one' });
    await service.starSheet({ platform: 'qq', id: 2, title: 'two' });
    await service.starSheet({ platform: 'qq', id: 1, title: 'uno' });
    await service.setStarredOrder([
      { platform: 'qq', id: 2 },
      { platform: 'qq', id: 1 },
    ]);
    expect((await service.getStarredSheets()).map((s) => s.title)).toEqual(['two', 'uno']);
    await service.unstarSheet('qq', 2);
    expect((await service.getStarredSheets()).map((s) => s.id)).toEqual(['1']);
  });
});

describe('loading an older file', () => {
  it('starts a member of the wrong kind empty and keeps the rest', async () => {
    const { service } = setup({
      relations: null as never,
      items: [] as never,
      sheets: [null, { id: 'kept', title: '留下', type: 'user', sortOrder: 0, createdAt: 1 }] as never,
    });
    await expect(service.addMusic('favorite', [song(1)])).resolves.toEqual({ added: 1, truncated: 0 });
    expect((await service.getAllSheets()).map((s) => s.id)).toEqual(['favorite', 'kept']);
  });

  it('finds a stored song by its key when its own fields were written otherwise', async () => {
    const stored = { platform: 'netease', id: 7, title: '手改', artist: '', album: '', duration: null };
    const { service } = setup({
      relations: [{ sheetId: 'favorite', platform: 'netease', musicId: '7', sortOrder: 0, addedAt: 1 }],
      items: { 'netease\u00007': { ...stored, artwork: null, raw: null } } as never,
    });
    expect((await service.getSheetDetail('favorite'))?.musicList.map((item) => item.title)).toEqual(['手改']);
  });

  it('adds the fixed sheets it lacks once and schedules a save', async () => {
    const { service, file } = setup({ sheets: [] });
    const sheets = (await service.getSheetDetail('__play_queue__'))!;
    expect(sheets.title).toBe('播放队列');
    expect((await service.getAllSheets()).map((s) => s.id)).toEqual(['favorite']);
    expect(file.saves).toBe(1);
  });
});

describe('operations on a sheet too long for one turn', () => {
  // Every step of a loop ends its slice, so that each operation below spans many turns.
  function slicedSetup() {
    let turns = 0;
    const file = memoryFile();
    const flushed: number[] = [];
    const service = createMusicSheetService({
      file: { ...file, flush: async () => (flushed.push(file.get().relations.length), true) },
      slicing: {
        budgetMs: 0,
        checkEvery: 1,
        yieldTurn: () => new Promise((resolve) => setTimeout(resolve, 0, turns++)),
      },
    });
    return { service, flushed, turns: () => turns };
  }
  const songs = (count: number) => Array.from({ length: count }, (_, i) => song(i));
  const ids = (list: { id: string | number }[] | undefined) => list?.map((item) => String(item.id));

  it('lets the window run meanwhile, and runs later calls after it, in the order they were made', async () => {
    const { service, turns } = slicedSetup();
    const log: string[] = [];
    let addDoneWhenTimerRan: boolean | null = null;
    setTimeout(() => (addDoneWhenTimerRan = log.includes('add')), 0);
    const add = service.addMusic('favorite', songs(150)).then(() => log.push('add'));
    const seen = service.getSheetDetail('favorite').then((detail) => (log.push('read'), detail));
    const removed = service.removeMusic('favorite', [song(0)]).then(() => log.push('remove'));
    const reordered = service
      .updateMusicOrder('favorite', [song(2), song(1)])
      .then(() => log.push('reorder'));
    const after = service.getSheetDetail('favorite');
    await Promise.all([add, seen, removed, reordered]);
    expect(addDoneWhenTimerRan).toBe(false);
    expect(turns()).toBeGreaterThan(150);
    expect(log).toEqual(['add', 'read', 'remove', 'reorder']);
    expect(ids((await seen)?.musicList)).toEqual(ids(songs(150)));
    // Listed songs take their list index as their order, after the others (-150 .. -1).
    expect(ids((await after)?.musicList)).toEqual([...ids(songs(150))!.slice(3), '2', '1']);
    expect((await after)?.musicList).toHaveLength(149);
  });

  it('waits before a flush for every operation called before it', async () => {
    const { service, flushed } = slicedSetup();
    void service.addMusic('favorite', songs(120));
    void service.removeMusic('favorite', [song(5), song(6)]);
    await expect(service.flush()).resolves.toBe(true);
    expect(flushed).toEqual([118]);
  });

  it('has a save under way wait between its slices for an operation called meanwhile', async () => {
    const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
    const store = new MusicSheetStore({
      file: memoryFile(),
      slicing: { budgetMs: 0, checkEvery: 1, yieldTurn: turn },
    });
    await store.exclusive(() => store.addMusic('favorite', songs(150)));
    const doc = await store.doc();
    const before = doc.relations;
    // No time budget: the save waits after each of its slices (one of relations, two of songs).
    const writer = new SheetDocumentWriter(() => store.saveTurn(), 0);
    const log: string[] = [];
    const saved = writer.write(doc).then((pieces) => (log.push('saved'), pieces));
    await turn();
    const reordered = store
      .exclusive(() => store.updateMusicOrder('favorite', [...songs(150)].reverse()))
      .then(() => log.push('reordered'));
    const [pieces] = await Promise.all([saved, reordered]);
    expect(log).toEqual(['reordered', 'saved']);
    // It wrote the lists it started from; the reorder is the next save's.
    expect(JSON.parse(pieces.join('')).relations).toEqual(before.toArray());
    expect(doc.relations).not.toBe(before);
  });

  it('keeps an add that fails midway from stopping the ones after it', async () => {
    const { service } = slicedSetup();
    const failed = service.addMusic('missing', songs(80));
    const next = service.addMusic('favorite', songs(80));
    await expect(failed).rejects.toThrow('歌单不存在');
    await expect(next).resolves.toEqual({ added: 80, truncated: 0 });
  });
});
