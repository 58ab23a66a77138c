import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// What a user sees when a change goes wrong behind a success: a download that fails (and a local
// file that has nothing to download), and songs added to a sheet that has no room left.
let app: RunningApp;
let server: Server;
let base: string;
let platform: string;
let sheetId: string;
let fullId: string;

// The source answers with an address the downloader refuses, so every download of it fails.
const SCRIPT = `/*!
 * @name 失败音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve('ftp://127.0.0.1/song.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '失败音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

const LOCAL = { platform: '本地', id: '/nowhere/本地歌.mp3', title: '本地歌', artist: '我', album: '' };

const { page, texts, clickText } = sheetPageDriver(() => app);
const run = <T>(body: string, ...args: unknown[]) => app.run<T>('main', body, ...args);
const go = (path: string) => page(`(location.hash = '#${path}', true)`);

// The download button's label in the row of the given title.
const rowButton = (title: string) =>
  page<{ label: string; disabled: boolean } | null>(
    `(() => { const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.querySelector('.song-table__td--title').textContent === arguments[0]);
       const button = row && row.querySelector('.download-button');
       return button ? { label: button.getAttribute('aria-label'), disabled: button.disabled } : null; })()`,
    title,
  );

const toasts = () => texts('.toast__title');

// Right-clicks the row of the given title, the way a user opens the song menu.
const rightClickRow = (title: string) =>
  page<boolean>(
    `(() => { const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.querySelector('.song-table__td--title').textContent === arguments[0]);
       if (!row) return false;
       const box = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 40, clientY: box.top + 5 }));
       return true; })()`,
    title,
  );

const clickRow = (title: string, shiftKey = false) =>
  page<boolean>(
    `(() => { const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.querySelector('.song-table__td--title').textContent === arguments[0]);
       if (!row) return false;
       row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: arguments[1] }));
       return true; })()`,
    title,
    shiftKey,
  );

async function addSelectionTo(title: string, sheet: string) {
  expect(await rightClickRow(title)).toBe(true);
  expect(await waitFor('the song menu', () => clickText('[role="menuitem"]', '添加到歌单'))).toBe(true);
  await waitFor('the add-to-sheet dialog', () => texts('.sheet-picker__title'), {
    until: (rows) => rows.includes(sheet),
  });
  expect(await clickText('.sheet-picker__row', sheet)).toBe(true);
}

beforeAll(async () => {
  server = createServer((_request, response) => response.end(SCRIPT));
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  platform = await run<string>(
    `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
       (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地').platform))`,
    `${base}/source.js`,
  );
  [sheetId, fullId] = await run<[string, string]>(
    `const sheets = window['@infra/music-sheet'];
     answer((async () => {
       const own = await sheets.createSheet({ title: '试听' });
       await sheets.addMusic(own.id, arguments[0]);
       // One place left: 99,999 songs of another catalogue.
       const full = await sheets.createSheet({ title: '满了' });
       const filler = Array.from({ length: 99999 }, (_, i) => ({ platform: 'filler', id: String(i), title: 't' + i }));
       await sheets.addMusic(full.id, filler);
       return [own.id, full.id];
     })());`,
    [LOCAL, { platform, id: 'bad', songmid: 'bad', title: '坏链接', artist: '歌手', album: '专辑' }],
  );
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

describe('failures after a success', () => {
  it('offers no download for a local file and refuses to queue one', async () => {
    await go(`/local-sheet/${sheetId}`);
    expect(await waitFor('the local row', () => rowButton('本地歌'))).toEqual({
      label: '已下载',
      disabled: true,
    });
    const refused = await run<string>(
      `answer(window['@infra/download-manager'].addTask({ musicItem: arguments[0] }).then(() => 'queued', (e) => e.message))`,
      LOCAL,
    );
    expect(refused).toBe('本地歌曲无需下载');
  });

  it('shows a failed download as failed in the row and with its reason on the download page', async () => {
    expect(await rowButton('坏链接')).toEqual({ label: '下载', disabled: false });
    await page(
      `(() => { const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.textContent.includes('坏链接'));
         row.querySelector('.download-button').click(); return true; })()`,
    );
    expect(
      await waitFor('the row to show the failure', () => rowButton('坏链接'), {
        until: (button) => button?.label !== '下载' && button?.label !== '下载中',
      }),
    ).toEqual({ label: '下载失败，点击重试', disabled: false });

    await go('/download');
    const row = '.p-download__table tbody tr';
    const failed = await waitFor('the failed task', () => texts(`${row} .p-download__failure`), {
      until: (cells) => cells.length === 1,
    });
    const reason = await run<string>(
      `answer(window['@infra/download-manager'].getAllTasks().then((tasks) => tasks[0].error))`,
    );
    expect(reason).toBeTruthy();
    expect(failed[0]).toBe(`下载失败${reason}`);
    const fit = await page<{ sideways: boolean; sizeLines: number }>(
      `(() => { const wrap = document.querySelector('.p-download__table-wrap');
         const heading = document.querySelector('.p-download__col-size');
         const range = document.createRange(); range.selectNodeContents(heading);
         const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
         return { sideways: wrap.scrollWidth > wrap.clientWidth, sizeLines: lines }; })()`,
    );
    expect(fit).toEqual({ sideways: false, sizeLines: 1 });

    await app.click('main', `${row} button[aria-label="删除下载记录"]`);
    await waitFor('the queue to empty', () => texts('.p-download'), {
      until: (all) => all.join('').includes('暂无下载任务'),
    });
  });

  it('tells how many songs a nearly full sheet left out, and that a full one took none', async () => {
    await go(`/local-sheet/${sheetId}`);
    await waitFor('the sheet rows', () => texts('.song-table__td--title'), {
      until: (titles) => titles.length === 2,
    });
    expect(await clickRow('本地歌')).toBe(true);
    expect(await clickRow('坏链接', true)).toBe(true);
    await addSelectionTo('坏链接', '满了');
    const cut = await waitFor('the notices', toasts, {
      until: (list) => list.some((text) => text.includes('未能添加')),
    });
    expect(cut).toEqual(
      expect.arrayContaining(['已添加到「满了」', '歌单已满（最多 100000 首），1 首歌曲未能添加']),
    );

    await addSelectionTo('本地歌', '满了');
    await waitFor('the failure notice', toasts, {
      until: (list) => list.includes('歌单保存失败：歌单歌曲数量已达上限（100000）'),
    });
    const count = await run<number>(
      `answer(window['@infra/music-sheet'].getSheetDetail(arguments[0]).then((d) => d.musicList.length))`,
      fullId,
    );
    expect(count).toBe(100000);
  });
});
