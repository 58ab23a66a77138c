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
