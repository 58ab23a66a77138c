import { createServer, type IncomingMessage, type Server } from 'node:http';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// A user's own sheet from start to end in the real main window: the songs of a toplist go into a
// new sheet through the add-to-sheet dialog, the sidebar's menu renames it and, after a
// confirmation, deletes it. (A search list reaches the same dialog only through the song menu,
// which is not there yet.) The catalogue is a fixture server standing in for the "wy" platform.
let app: RunningApp;
let server: Server;
let base: string;

const SONGS: Record<string, unknown> = {
  '101': { id: 101, name: '晴天', ar: [{ name: '周杰伦' }], al: { name: '叶惠美' }, dt: 269000 },
  '102': { id: 102, name: '七里香', ar: [{ name: '周杰伦' }], al: { name: '七里香' }, dt: 299000 },
};

function answer(request: IncomingMessage): unknown {
  const url = new URL(request.url ?? '/', 'http://fixture');
  if (url.pathname === '/wy/api/toplist/detail')
    return { list: [{ id: 19723756, name: '飙升榜', updateFrequency: '每天更新' }] };
  if (url.pathname === '/wy/api/v6/playlist/detail' && url.searchParams.get('id') === '19723756')
    return {
      playlist: {
        id: 19723756,
        name: '飙升榜',
        trackCount: 2,
        trackIds: [{ id: 101 }, { id: 102 }],
        tracks: [],
      },
    };
  if (url.pathname === '/wy/api/song/detail/')
    return {
      songs: (JSON.parse(url.searchParams.get('ids') ?? '[]') as number[])
        .map((id) => SONGS[String(id)])
        .filter(Boolean),
    };
  return null;
}

const SCRIPT = `/*!
 * @name 歌单音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => Promise.resolve('https://cdn.example.org/' + info.musicInfo.songmid));
send(EVENT_NAMES.inited, { sources: { wy: { name: '网易', type: 'music', actions: ['musicUrl'] } } });`;

const { page, texts, sidebarSheets, clickText, typeInDialog, rightClickSidebar, sheetSongs } =
  sheetPageDriver(() => app);

beforeAll(async () => {
  server = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const data = answer(request);
      if (data === null) response.writeHead(404).end('missing');
      else response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(data));
    });
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  // The fixture lives on this machine; the user's setting for private addresses lets it through.
  expect(
    await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
  ).toMatchObject({ ok: true });
  const installed = await app.executeAsync<unknown>(
    'main',
    `const [code, target, done] = arguments;
     window['@infra/test-platform-hosts'].set({ 'https://music.163.com': target });
     window['@infra/plugin-manager'].installPluginFromCode(code).then(done, (e) => done(String(e)));`,
    SCRIPT,
    `${base}/wy`,
  );
  expect(installed).toEqual({ success: true });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

it('fills a new sheet with a toplist through the add-to-sheet dialog, renames it and deletes it', async () => {
  await page(`(location.hash = '#/toplist', true)`);
  await waitFor('the toplist', () => texts('.media-card__title'), {
    until: (titles) => titles.includes('飙升榜'),
  });
  expect(await clickText('.media-card', '飙升榜')).toBe(true);
  await waitFor('the toplist songs', () => texts('.song-table__td--title'), {
    until: (titles) => titles.length === 2,
  });

  expect(await clickText('button', '添加到歌单')).toBe(true);
  await waitFor('the add-to-sheet dialog', () => texts('.sheet-picker__title'), {
    until: (rows) => rows.includes('我喜欢'),
  });
  expect(await clickText('.sheet-picker__row', '新建歌单')).toBe(true);
  await waitFor('the create dialog', () => texts('[role="dialog"] .modal__title'), {
    until: (titles) => titles.includes('新建歌单'),
  });
  expect(await typeInDialog('  夜跑  ')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');

  await waitFor('the new sheet in the sidebar', sidebarSheets, { until: (items) => items.includes('夜跑') });
  expect(
    await waitFor('its songs', () => sheetSongs('夜跑'), { until: (songs) => songs?.length === 2 }),
  ).toEqual(expect.arrayContaining(['晴天', '七里香']));
  expect(await clickText('.l-sidebar__item', '夜跑')).toBe(true);
  await waitFor('the sheet page', () => texts('.song-table__td--title'), {
    until: (titles) => titles.length === 2,
  });

  expect(await rightClickSidebar('夜跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '重命名歌单')).toBe(true);
  await waitFor('the rename dialog', () => texts('[role="dialog"] .modal__title'), {
    until: (titles) => titles.includes('重命名歌单'),
  });
  expect(await typeInDialog('晨跑')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await waitFor('the renamed sheet', sidebarSheets, {
    until: (items) => items.includes('晨跑') && !items.includes('夜跑'),
  });

  expect(await rightClickSidebar('晨跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '删除歌单')).toBe(true);
  await waitFor('the confirmation', () => texts('.confirm-modal__message'), {
    until: (messages) => messages.includes('删除歌单: 晨跑?'),
  });
  expect(await sheetSongs('晨跑')).toHaveLength(2);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await waitFor('the sheet to go', sidebarSheets, { until: (items) => !items.includes('晨跑') });
  expect(await sheetSongs('晨跑')).toBeNull();
});
