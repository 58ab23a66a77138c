import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// Short labels that must read whole at the default window size and at the smallest one: the
// source badge of a song row, the player bar's quality button and its time.
let app: RunningApp;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-narrow-'));
  // A long song (12:05) from the local library, paused once its time shows. A small WAV alone in
  // its folder: its header gives the exact length at once, where an MP3's length is estimated from
  // what has arrived, which on a loaded machine read 0:03 for this song.
  execFileSync('sox', [
    '-n',
    '-r',
    '8000',
    '-c',
    '1',
    '-b',
    '8',
    join(folder, '长歌.wav'),
    'synth',
    '725',
    'sine',
    '440',
  ]);
  app = await startApp();
  await app.waitReady('main');
  await app.run(
    'main',
    `const library = window['@infra/local-music'];
     answer(library.syncScanFolders([arguments[0]]).then(() => library.getAllMusicItems()).then(([item]) =>
       window['player-service'].playMusicWithReplaceQueue([item], { startItem: item })));`,
    folder,
  );
  await app.waitForPage(
    'main',
    `return document.querySelector('.l-player-bar__time')?.textContent.endsWith(' / 12:05');`,
  );
  await app.execute('main', `window['player-service'].pause();`);
  const sheetId = await app.run<string>(
    'main',
    `const sheets = window['@infra/music-sheet'];
     answer((async () => {
       const sheet = await sheets.createSheet({ title: '来源' });
       await sheets.addMusic(sheet.id, [{ platform: 'wy', id: '1', title: '一首歌', artist: '歌手', album: '专辑' }]);
       return sheet.id;
     })());`,
  );
  await app.execute('main', `location.hash = '#/local-sheet/' + arguments[0];`, sheetId);
  await app.waitForPage('main', `return document.querySelector('.song-table__platform') !== null;`);
});

afterAll(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

interface Fit {
  badge: string;
  badgeCut: boolean;
  qualityLines: number;
  timeLines: number;
  timeOverControls: boolean;
}

const fit = () =>
  app.execute<Fit>(
    'main',
    `const badge = document.querySelector('.song-table__platform');
     const cell = badge.closest('td');
     const lines = (node) => {
       const range = document.createRange();
       range.selectNodeContents(node);
       return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
     };
     const time = document.querySelector('.l-player-bar__time');
     const controls = document.querySelector('.l-player-bar__center');
     return { badge: badge.textContent,
              badgeCut: badge.getBoundingClientRect().right > cell.getBoundingClientRect().right - parseFloat(getComputedStyle(cell).paddingRight) + 0.5,
              qualityLines: lines(document.querySelector('.l-player-bar__quality')),
              timeLines: lines(time),
              timeOverControls: time.getBoundingClientRect().right > controls.getBoundingClientRect().left };`,
  );

describe('labels in a narrow main window', () => {
  it.each([
    ['the default size', 1020, 690],
    ['the smallest size', 900, 600],
  ])('read whole at %s', async (_name, width, height) => {
    await app.setWindowRect('main', { width, height });
    await waitFor(`the window at ${width} px`, () => app.execute<number>('main', 'return innerWidth;'), {
      until: (inner) => inner <= width,
    });
    const shown = await fit();
    expect(shown.badge).toBe('网易云音乐');
    expect(shown.badgeCut).toBe(false);
    expect(shown.qualityLines).toBe(1);
    expect(shown.timeLines).toBe(1);
    expect(shown.timeOverControls).toBe(false);
  });
});

// Widths of the header cells by column, and whether the table spills past its box.
const columnWidths = () =>
  app.execute<{ widths: Record<string, number>; spills: boolean }>(
    'main',
    `const table = document.querySelector('.song-table__table');
     const cells = [...table.querySelectorAll('thead th')];
     const ids = ['status', ...[...table.querySelector('tbody tr.song-table__row').cells].slice(1)
       .map((td) => /song-table__td--(\\w+)/.exec(td.className)[1])];
     const widths = Object.fromEntries(cells.map((th, i) => [ids[i], Math.round(th.getBoundingClientRect().width)]));
     return { widths, spills: table.getBoundingClientRect().right > table.parentElement.getBoundingClientRect().right + 0.5 };`,
  );

describe('song table columns in the smallest window', () => {
  it.each([
    ['the default columns', ['duration']],
    ['the duration shown too', []],
  ])('leave the title the most room with %s', async (_name, hidden) => {
    await app.invoke('main', 'app_config_set', { config: { 'normal.musicListHideColumns': hidden } });
    await app.setWindowRect('main', { width: 900, height: 600 });
    await waitFor('the window at 900 px', () => app.execute<number>('main', 'return innerWidth;'), {
      until: (inner) => inner <= 900,
    });
    const { widths, spills } = await waitFor('the columns', columnWidths, {
      until: (shown) => 'duration' in shown.widths === (hidden.length === 0),
    });
    expect(spills).toBe(false);
    for (const other of ['artist', 'album', 'platform', ...(hidden.length ? [] : ['duration'])])
      expect(widths.title, JSON.stringify(widths)).toBeGreaterThan(widths[other]);
    expect(widths.platform).toBeGreaterThanOrEqual(88);
  });
});

// Whether a box cuts its own text: more content than room.
const CUT = `(node) => node.scrollWidth > node.clientWidth + 0.5`;

describe('long texts at the default size', () => {
  it('show five-digit row numbers whole and a cut queue title on hover', async () => {
    await app.setWindowRect('main', { width: 1020, height: 690 });
    await waitFor('the window at 1020 px', () => app.execute<number>('main', 'return innerWidth;'), {
      until: (inner) => inner <= 1020,
    });
    const sheetId = await app.run<string>(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer((async () => {
         const sheet = await sheets.createSheet({ title: '两万首' });
         const songs = Array.from({ length: 20000 }, (_, i) => ({ platform: 'kw', id: 'n' + i, title: '歌 ' + i, artist: '歌手' }));
         await sheets.addMusic(sheet.id, songs);
         return sheet.id;
       })());`,
    );
    await app.execute('main', `location.hash = '#/local-sheet/' + arguments[0];`, sheetId);
    await app.waitForPage('main', `return document.querySelector('.song-table__td--index') !== null;`);
    // The list draws the rows in view: at its end the last numbers are drawn.
    const last = await waitFor(
      'the last row drawn',
      () =>
        app.execute<{ text: string; cut: boolean } | null>(
          'main',
          `for (let node = document.querySelector('.song-table'); node; node = node.parentElement)
             if (node.scrollHeight > node.clientHeight + 1 && getComputedStyle(node).overflowY !== 'visible') node.scrollTop = node.scrollHeight;
           const cells = [...document.querySelectorAll('.song-table__td--index')];
           const cell = cells.find((each) => each.textContent.trim() === '20000');
           return cell ? { text: cell.textContent.trim(), cut: (${CUT})(cell) } : null;`,
        ),
      { timeoutMs: 60_000 },
    );
    expect.soft(last).toEqual({ text: '20000', cut: false });

    const title = '晴天5号的一首很长很长很长的歌名，长到下载队列的标题栏放不下';
    await app.run(
      'main',
      `answer(window['@infra/download-manager'].addTask({ musicItem: { platform: 'kw', id: 'long-title', title: arguments[0], artist: '歌手' } }));`,
      title,
    );
    await app.execute('main', `location.hash = '#/download'; return true;`);
    const cell = await waitFor('the queue row', () =>
      app.execute<{ cut: boolean; hover: string } | null>(
        'main',
        `const cell = document.querySelector('.p-download__title');
         return cell ? { cut: (${CUT})(cell), hover: cell.title } : null;`,
      ),
    );
    expect.soft(cell).toEqual({ cut: true, hover: title });
  });

  it('keep the About page labels on one line, in Chinese, with the reason an update check cannot run', async () => {
    await app.execute('main', `location.hash = '#/setting'; return true;`);
    await app.waitForPage(
      'main',
      `return document.querySelector('.p-setting [data-tab-key="about"]') !== null;`,
    );
    await app.click('main', '.p-setting [data-tab-key="about"]');
    const labels = await waitFor('the About page', () =>
      app.execute<{ rows: Record<string, number>; contacts: string[] } | null>(
        'main',
        `const rows = [...document.querySelectorAll('.p-setting__info-row > :first-child')];
         const contacts = [...document.querySelectorAll('.p-setting__contact-chip')];
         if (!rows.length || !contacts.length) return null;
         const lines = (node) => {
           const range = document.createRange();
           range.selectNodeContents(node);
           return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
         };
         return { rows: Object.fromEntries(rows.map((row) => [row.textContent, lines(row)])),
                  contacts: contacts.map((chip) => chip.querySelector('.p-setting__contact-handle').previousElementSibling.textContent) };`,
      ),
    );
    expect.soft(labels.rows['问题反馈']).toBe(1);
    expect.soft(Object.values(labels.rows).every((lines) => lines === 1)).toBe(true);
    expect.soft(labels.contacts).toEqual(['GitHub', '讨论区', '邮箱']);

    await app.execute(
      'main',
      `[...document.querySelectorAll('.p-setting button')].find((b) => b.textContent.includes('检查更新')).click(); return true;`,
    );
    const hint = await waitFor('the check to answer', () =>
      app.execute<string | null>(
        'main',
        `return document.querySelector('.p-setting__about-hint')?.textContent ?? null;`,
      ),
    );
    expect.soft(hint).toBe('此构建尚未配置更新签名公钥，应用内更新暂不可用');
  });
});
