import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, expect, it } from 'vitest';
import { makeXdgDirs, removeFolder, sleep, startApp, waitFor, type RunningApp } from '../harness';

// One profile through several starts of the app: the older version's databases are planted in the
// real web view's IndexedDB, and every later start sees what the one before left behind.
const xdg = makeXdgDirs();
let app: RunningApp | undefined;

const FLAG = 'migration.v1Completed';
const sheetFile = () => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
const metaFile = () => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'media-meta.json');

afterEach(async () => {
  await app?.stop();
  app = undefined;
});

afterAll(() => removeFolder(xdg.root));

async function start(): Promise<RunningApp> {
  app = await startApp({ xdg });
  await app.waitReady('main');
  return app;
}

// localStorage and IndexedDB reach the disk a moment after a write; the harness ends the app hard.
const settle = () => sleep(2000);

const flag = (running: RunningApp) =>
  running.execute<string | null>('main', 'return localStorage.getItem(arguments[0])', FLAG);

const dialogText = (running: RunningApp) =>
  running.execute<string | null>(
    'main',
    "const d = document.querySelector('.legacy-migration'); return d ? d.textContent : null;",
  );

const toastText = (running: RunningApp) =>
  running.execute<string | null>(
    'main',
    'return document.body.innerText.match(/导入(成功|失败)：[^\\n]*/)?.[0] ?? null',
  );

const PLANT_LEGACY_DATA = `
  const done = arguments[arguments.length - 1];
  const open = (name, upgrade) => new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => upgrade(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const fill = (db, store, records) => new Promise((resolve, reject) => {
    const transaction = db.transaction(store, 'readwrite');
    for (const [value, key] of records) transaction.objectStore(store).put(value, key);
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
  });
  const song = (platform, id, title) => ({ platform, id, title, artist: '旧歌手', album: '' });
  (async () => {
    const sheets = await open('musicSheetDB', (db) => {
      db.createObjectStore('sheets', { keyPath: 'id' });
      db.createObjectStore('musicStore', { keyPath: ['platform', 'id'] });
    });
    await fill(sheets, 'sheets', [
      [{ id: 'old-1', title: '旧歌单', musicList: [{ platform: 'kw', id: 1 }, { platform: 'kw', id: 2 }] }],
      [{ id: 'old-2', title: '跑步', musicList: [{ platform: 'kw', id: 2 }, { platform: 'tx', id: 3 }, { platform: 'wy', id: 4 }] }],
    ]);
    await fill(sheets, 'musicStore', [
      [{ ...song('kw', 1, '第一首'), $$ref: 2 }], [song('kw', 2, '第二首')], [song('wy', 4, '')],
    ]);
    sheets.close();
    const preferences = await open('userPerferenceDB', (db) => db.createObjectStore('perference'));
    await fill(preferences, 'perference', [
      [{ value: [{ platform: 'kw', id: 900, title: '收藏的歌单' }] }, 'starredMusicSheets'],
      [{ value: [song('kw', 1, '第一首'), song('kw', 2, '第二首')] }, 'playList'],
      [{ value: [song('kw', 2, '第二首'), song('wy', 4, '')] }, 'recentlyPlayList'],
    ]);
    preferences.close();
    localStorage.removeItem(arguments[0]);
  })().then(() => done(true), (error) => done(String(error)));
`;

const READ_LIBRARY = `
  const done = arguments[arguments.length - 1];
  const sheets = window['@infra/music-sheet'];
  const history = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('UlvoPlayerKV', 1);
    request.onsuccess = () => {
      const get = request.result.transaction('kv').objectStore('kv').get('recentlyPlayed');
      get.onsuccess = () => resolve(get.result ?? null);
      get.onerror = () => reject(get.error);
    };
    request.onerror = () => reject(request.error);
  });
  Promise.all([sheets.getAllSheets(), sheets.getStarredSheets(), sheets.playQueueGetAll(), history()])
    .then(async ([all, starred, queue, recent]) => done({
      sheets: await Promise.all(all.map(async (sheet) => [
        sheet.title,
        (await sheets.getSheetDetail(sheet.id)).musicList.map((item) => item.title),
      ])),
      starred: starred.map((sheet) => sheet.platform + ':' + sheet.id),
      queue: queue.map((item) => item.title),
      history: recent && recent.map((item) => item.title),
    }), (error) => done(String(error)));
`;

it('finds nothing on a new profile and answers the question silently', async () => {
  const running = await start();
  await waitFor('the flag', () => flag(running));
  expect(await flag(running)).toBe('true');
  const names = await running.executeAsync<string[]>(
    'main',
    'const done = arguments[0]; indexedDB.databases().then((list) => done(list.map((db) => db.name)));',
  );
  expect(names).not.toContain('musicSheetDB');

  // The older version's data as it would lie in a profile that was never asked.
  await expect(running.executeAsync('main', PLANT_LEGACY_DATA, FLAG)).resolves.toBe(true);

  // A fact about one track, kept in the metadata file for the later starts.
  await running.executeAsync(
    'main',
    `const done = arguments[0];
     window['@infra/media-meta'].setMeta('kw', 1, { lyricOffset: 0.5 }).then(() => done(true));`,
  );
  const saved = await waitFor('the metadata file', async () =>
    existsSync(metaFile()) ? (JSON.parse(readFileSync(metaFile(), 'utf8')) as unknown) : null,
  );
  expect(saved).toMatchObject({
    entries: { 'kw\u00001': { platform: 'kw', musicId: '1', data: { lyricOffset: 0.5 } } },
  });
  await settle();
});

it('leaves the question open when the import cannot be saved', async () => {
  const running = await start();
  const text = await waitFor('the import dialog', () => dialogText(running));
  expect(text).toContain('检测到旧版 UlvoPlayer 的数据：2 个歌单，3 首歌曲。是否导入到当前版本？');
  // The sheet file's place is taken once the sheets are loaded (a folder there at start would be
  // moved aside): every save fails.
  await running.run('main', `answer(window['@infra/music-sheet'].getAllSheets());`);
  mkdirSync(sheetFile(), { recursive: true });
  writeFileSync(join(sheetFile(), 'taken'), '');

  await running.click('main', '[data-migration="import"]');
  const toast = await waitFor('the outcome', () => toastText(running));
  expect(toast).toBe('导入失败：歌单文件保存失败');
  expect(await dialogText(running)).toBeNull();
  expect(await flag(running)).toBeNull();
  await settle();
});

it('imports once after the user agrees', async () => {
  rmSync(sheetFile(), { recursive: true, force: true });
  const running = await start();
  await waitFor('the import dialog', () => dialogText(running));
  await running.click('main', '[data-migration="import"]');
  expect(await waitFor('the outcome', () => toastText(running))).toBe('导入成功：2 个歌单，3 首歌曲');
  expect(await flag(running)).toBe('true');

  const library = await running.executeAsync<{ sheets: Array<[string, string[]]> }>('main', READ_LIBRARY);
  library.sheets.sort(([a], [b]) => a.localeCompare(b));
  expect(library).toEqual({
    sheets: [
      ...[
        ['默认收藏', []],
        ['旧歌单', ['第一首', '第二首']],
        ['跑步', ['第二首']],
      ].sort(([a], [b]) => (a as string).localeCompare(b as string)),
    ],
    starred: ['kw:900'],
    queue: ['第一首', '第二首'],
    history: ['第二首'],
  });
  await settle();
});

it('asks nothing and imports nothing again on the next start', async () => {
  const running = await start();
  await sleep(3000);
  expect(await dialogText(running)).toBeNull();
  const library = await running.executeAsync<{ sheets: unknown[]; history: string[] }>('main', READ_LIBRARY);
  expect(library.sheets).toHaveLength(3);
  expect(library.history).toEqual(['第二首']);
  const meta = await running.executeAsync(
    'main',
    "const done = arguments[0]; window['@infra/media-meta'].getMeta('kw', '1').then(done);",
  );
  expect(meta).toEqual({ lyricOffset: 0.5 });
});
