import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  detectLegacyData,
  migrateLegacyData,
  type LegacyImportTarget,
  type LegacyMusicItem,
  type LegacySheet,
  type LegacyStarredSheet,
} from './migration';

interface Fixture {
  sheets?: unknown[];
  music?: Array<Record<string, unknown>>;
  preferences?: Record<string, unknown>;
  sheetStores?: string[];
}

// The older version's layout: sheets keyed by id, full items keyed by [platform, id], and
// preference records {value} under fixed keys.
async function createLegacyData({
  sheets = [],
  music = [],
  preferences,
  sheetStores = ['sheets', 'musicStore'],
}: Fixture): Promise<void> {
  const open = (name: string, upgrade: (db: IDBDatabase) => void) =>
    new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(name, 1);
      request.onupgradeneeded = () => upgrade(request.result);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  const fill = (db: IDBDatabase, store: string, records: Array<[unknown, IDBValidKey?]>) =>
    new Promise<void>((resolve, reject) => {
      const transaction = db.transaction(store, 'readwrite');
      for (const [value, key] of records) transaction.objectStore(store).put(value, key);
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
    });

  const sheetDb = await open('musicSheetDB', (db) => {
    if (sheetStores.includes('sheets')) db.createObjectStore('sheets', { keyPath: 'id' });
    if (sheetStores.includes('musicStore'))
      db.createObjectStore('musicStore', { keyPath: ['platform', 'id'] });
  });
  if (sheetStores.includes('sheets'))
    await fill(
      sheetDb,
      'sheets',
      sheets.map((sheet) => [sheet]),
    );
  if (sheetStores.includes('musicStore'))
    await fill(
      sheetDb,
      'musicStore',
      music.map((item) => [item]),
    );
  sheetDb.close();

  if (preferences) {
    const preferenceDb = await open('userPerferenceDB', (db) => db.createObjectStore('perference'));
    await fill(
      preferenceDb,
      'perference',
      Object.entries(preferences).map(([key, value]) => [{ value }, key]),
    );
    preferenceDb.close();
  }
}

function recordingTarget(failing: Partial<Record<keyof LegacyImportTarget, string>> = {}) {
  const received = {
    sheets: [] as LegacySheet[],
    starred: [] as LegacyStarredSheet[],
    queue: null as LegacyMusicItem[] | null,
    history: null as LegacyMusicItem[] | null,
    persisted: false,
  };
  const step =
    <A extends unknown[]>(name: keyof LegacyImportTarget, apply: (...args: A) => void) =>
    async (...args: A) => {
      if (failing[name]) throw new Error(failing[name]);
      apply(...args);
    };
  const target: LegacyImportTarget = {
    importSheets: step('importSheets', (sheets: LegacySheet[]) => received.sheets.push(...sheets)),
    starSheet: step('starSheet', (sheet: LegacyStarredSheet) => received.starred.push(sheet)),
    replacePlayQueue: step('replacePlayQueue', (items: LegacyMusicItem[]) => (received.queue = items)),
    replaceRecentlyPlayed: step(
      'replaceRecentlyPlayed',
      (items: LegacyMusicItem[]) => (received.history = items),
    ),
    persist: step('persist', () => (received.persisted = true)),
  };
  return { target, received };
}

const song = (platform: string, id: string | number, title = `song ${id}`) => ({
  platform,
  id,
  title,
  artist: 'a',
});
const ids = (items: LegacyMusicItem[] | null) => items?.map((item) => `${item.platform}:${item.id}`);
const databaseNames = async () => (await indexedDB.databases()).map((info) => info.name);

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

describe('detection', () => {
  it('finds nothing on a profile that never had the older data, and leaves no database behind', async () => {
    await expect(detectLegacyData()).resolves.toBeNull();
    await expect(databaseNames()).resolves.toEqual([]);
  });

  it.each([
    ['no sheets', { music: [song('kw', 1)] }],
    ['a missing store', { sheets: [{ id: 's', title: 'S', musicList: [] }], sheetStores: ['sheets'] }],
  ])('finds nothing with %s', async (_name, fixture: Fixture) => {
    await createLegacyData(fixture);
    await expect(detectLegacyData()).resolves.toBeNull();
  });

  it('counts sheets and stored songs', async () => {
    await createLegacyData({
      sheets: [
        { id: 'a', title: 'A', musicList: [] },
        { id: 'b', title: 'B', musicList: [] },
      ],
      music: [song('kw', 1), song('kw', 2), song('tx', 1)],
    });
    await expect(detectLegacyData()).resolves.toEqual({ sheetCount: 2, songCount: 3 });
  });
});

describe('migration', () => {
  it('imports sheets with the songs that were found, and the starred sheets, queue and history', async () => {
    await createLegacyData({
      sheets: [
        {
          id: 'road',
          title: '路上',
          musicList: [
            { platform: 'kw', id: 1 },
            { platform: 'tx', id: '9' },
            { platform: 'kw', id: 2 },
          ],
        },
        { id: 'gone', title: 'Gone', musicList: [{ platform: 'kw', id: 404 }] },
        {
          id: 'again',
          musicList: [
            { platform: 'kw', id: 2 },
            { platform: 'kw', id: 1 },
          ],
        },
      ],
      music: [{ ...song('kw', 1), $$ref: 3, $$localPath: '/old/a.mp3' }, song('kw', 2), song('tx', '9', '')],
      preferences: {
        starredMusicSheets: [{ platform: 'wy', id: 77, title: 'Starred' }, { title: 'no platform' }],
        playList: [song('kw', 5), song('kw', 6, '')],
        recentlyPlayList: [{ platform: 'kw', title: 'no id' }, song('tx', 8)],
      },
    });
    const { target, received } = recordingTarget();

    await expect(migrateLegacyData(target)).resolves.toEqual({
      success: true,
      sheetsImported: 3,
      songsImported: 4,
    });
    expect(received.sheets.map((sheet) => [sheet.id, sheet.title, ids(sheet.musicList)])).toEqual([
      ['again', '', ['kw:2', 'kw:1']],
      ['gone', 'Gone', []],
      ['road', '路上', ['kw:1', 'kw:2']],
    ]);
    expect(received.sheets[0].musicList[1]).toEqual({
      platform: 'kw',
      id: '1',
      title: 'song 1',
      artist: 'a',
    });
    expect(received.starred).toEqual([{ platform: 'wy', id: '77', title: 'Starred' }]);
    expect(ids(received.queue)).toEqual(['kw:5']);
    expect(ids(received.history)).toEqual(['tx:8']);
    expect(received.persisted).toBe(true);
  });

  it('leaves the queue and history alone when nothing usable is stored for them', async () => {
    await createLegacyData({
      sheets: [{ id: 's', title: 'S', musicList: [] }],
      preferences: { playList: [song('kw', 1, '')] },
    });
    const { target, received } = recordingTarget();
    await migrateLegacyData(target);
    expect([received.queue, received.history]).toEqual([null, null]);
  });

  it.each(['importSheets', 'replacePlayQueue', 'persist'] as const)(
    'reports a failure of %s instead of success',
    async (step) => {
      await createLegacyData({
        sheets: [{ id: 's', title: 'S', musicList: [{ platform: 'kw', id: 1 }] }],
        music: [song('kw', 1)],
        preferences: { playList: [song('kw', 1)] },
      });
      const { target } = recordingTarget({ [step]: '磁盘已满' });
      await expect(migrateLegacyData(target)).resolves.toEqual({
        success: false,
        sheetsImported: 0,
        songsImported: 0,
        error: '磁盘已满',
      });
    },
  );

  it('goes on when a starred sheet cannot be kept', async () => {
    await createLegacyData({
      sheets: [{ id: 's', title: 'S', musicList: [] }],
      preferences: { starredMusicSheets: [{ platform: 'wy', id: 1 }], recentlyPlayList: [song('kw', 1)] },
    });
    const { target, received } = recordingTarget({ starSheet: 'no' });
    await expect(migrateLegacyData(target)).resolves.toMatchObject({ success: true });
    expect(ids(received.history)).toEqual(['kw:1']);
  });
});
