import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// Short labels that must read whole at the default window size and at the smallest one: the
// source badge of a song row and the player bar's quality button.
let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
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

afterAll(() => app?.stop());

interface Fit {
  badge: string;
  badgeCut: boolean;
  qualityLines: number;
}

const fit = () =>
  app.execute<Fit>(
    'main',
    `const badge = document.querySelector('.song-table__platform');
     const cell = badge.closest('td');
     const quality = document.querySelector('.l-player-bar__quality');
     const range = document.createRange();
     range.selectNodeContents(quality);
     const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
     return { badge: badge.textContent,
              badgeCut: badge.getBoundingClientRect().right > cell.getBoundingClientRect().right - parseFloat(getComputedStyle(cell).paddingRight) + 0.5,
              qualityLines: tops.size };`,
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
  });
});
