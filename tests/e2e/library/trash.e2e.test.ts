import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, startApp, waitFor, type XdgDirs } from '../harness';

let app: RunningApp;
let xdg: XdgDirs;

const run = <T>(body: string, ...args: unknown[]) => app.run<T>('main', body, ...args);

const clickByText = (selector: string, text: string) =>
  app.execute<boolean>(
    'main',
    `const target = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
     if (target) target.click();
     return Boolean(target);`,
    selector,
    text,
  );

beforeAll(async () => {
  // The music sits beside the data folder, on the same volume, so it goes to the home trash.
  xdg = makeXdgDirs();
  app = await startApp({ xdg });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (xdg) rmSync(xdg.root, { recursive: true, force: true });
});

describe('deleting a local file from the track menu', () => {
  it('moves it to the trash and drops it from every sheet and the queue', async () => {
    const folder = join(xdg.root, 'music');
    mkdirSync(folder, { recursive: true });
    const path = join(folder, '本地歌曲.mp3');
    writeFileSync(path, 'not really audio');
    const item = { platform: '本地', id: 'local-1', title: '本地歌曲', artist: '歌手', localPath: path };
    const other = { platform: 'kw', id: 'k1', title: '在线歌曲' };

    const sheetId = await run<string>(
      `const sheets = window['@infra/music-sheet'];
       answer((async () => {
         const sheet = await sheets.createSheet({ title: '混合' });
         await sheets.addMusic(sheet.id, [arguments[0], arguments[1]]);
         window['player-service'].addNext([arguments[1], arguments[0]]);
         return sheet.id;
       })());`,
      item,
      other,
    );

    await app.execute(
      'main',
      `window['music-item-menu'].open(200, 200, { musicItems: [arguments[0]], sheetId: arguments[1] });`,
      item,
      sheetId,
    );
    await app.waitForPage('main', `return document.querySelector('[role="menu"]') !== null;`);
    expect(await clickByText('[role="menuitem"]', '删除本地文件')).toBe(true);
    await app.waitForPage(
      'main',
      `return document.querySelector('[role="dialog"]')?.textContent.includes('文件将移至回收站');`,
    );
    expect(await clickByText('[role="dialog"] button', '确认')).toBe(true);

    const state = await waitFor(
      'the track to leave the sheet and the queue',
      () =>
        run<{ sheet: string[]; queue: string[] }>(
          `answer((async () => {
             const detail = await window['@infra/music-sheet'].getSheetDetail(arguments[0]);
             const queued = window['player-service'].getPlayQueue().findIndex(arguments[1]);
             return { sheet: detail.musicList.map((m) => m.title), queue: [String(queued)] };
           })());`,
          sheetId,
          item,
        ),
      { until: ({ sheet, queue }) => !sheet.includes('本地歌曲') && queue[0] === '-1' },
    );
    expect(state).toEqual({ sheet: ['在线歌曲'], queue: ['-1'] });
    expect(existsSync(path)).toBe(false);
    expect(readFileSync(join(xdg.data, 'Trash', 'files', '本地歌曲.mp3'), 'utf8')).toBe('not really audio');
    expect(
      await run<number>(
        `answer(Promise.resolve(window['player-service'].getPlayQueue().findIndex(arguments[0])));`,
        other,
      ),
    ).toBeGreaterThanOrEqual(0);
  });

  it("works from a created sheet's page, whose rows hold no path, and the library forgets the file", async () => {
    const folder = join(xdg.root, 'sheet-music');
    mkdirSync(folder, { recursive: true });
    const path = join(folder, '歌单里的歌.mp3');
    writeFileSync(path, 'sheet song');
    // The song comes from 本地音乐, as a user adds it to a sheet.
    const scanned = await run<{ error?: string }>(
      `answer(window['@infra/local-music'].syncScanFolders([arguments[0]]));`,
      folder,
    );
    expect(scanned.error).toBeUndefined();
    const libraryPaths = () =>
      run<string[]>(
        `answer(window['@infra/local-music'].getAllMusicItems().then((items) => items.map((i) => i.localPath)));`,
      );
    expect(await libraryPaths()).toContain(path);
    const item = await run<Record<string, unknown> & { title: string }>(
      `answer(window['@infra/local-music'].getAllMusicItems().then((items) => items.find((i) => i.localPath === arguments[0])));`,
      path,
    );
    const sheetId = await run<string>(
      `const sheets = window['@infra/music-sheet'];
       answer((async () => {
         const sheet = await sheets.createSheet({ title: '本地歌单' });
         await sheets.addMusic(sheet.id, [arguments[0]]);
         return sheet.id;
       })());`,
      item,
    );

    await app.execute('main', `location.hash = '#/local-sheet/' + arguments[0];`, sheetId);
    const opened = await waitFor('the song menu of the row', () =>
      app.execute<boolean>(
        'main',
        `const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.querySelector('.song-table__td--title')?.textContent === arguments[0]);
         if (!row) return false;
         const box = row.getBoundingClientRect();
         row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 40, clientY: box.top + 5 }));
         return document.querySelector('[role="menu"]') !== null;`,
        item.title,
      ),
    );
    expect(opened).toBe(true);
    expect(await clickByText('[role="menuitem"]', '删除本地文件')).toBe(true);
    await app.waitForPage(
      'main',
      `return document.querySelector('[role="dialog"]')?.textContent.includes('文件将移至回收站');`,
    );
    expect(await clickByText('[role="dialog"] button', '确认')).toBe(true);

    await waitFor('the file to go to the trash', () => !existsSync(path));
    expect(readFileSync(join(xdg.data, 'Trash', 'files', '歌单里的歌.mp3'), 'utf8')).toBe('sheet song');
    await waitFor('the row to leave the sheet', () =>
      app.execute<boolean>(
        'main',
        `return ![...document.querySelectorAll('.song-table__td--title')].some((td) => td.textContent === arguments[0]);`,
        item.title,
      ),
    );
    await waitFor('the library to forget the file', libraryPaths, {
      until: (paths) => !paths.includes(path),
    });
    await run<boolean>(`answer(window.__ulvoBeforeQuit().then(() => true));`);
    const stored = readFileSync(join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'local-music.json'), 'utf8');
    expect(stored).not.toContain('歌单里的歌.mp3');
  });
});
