import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

// Reordering a sheet by dragging a row, as a screen reader user hears it.
let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  const sheetId = await app.run<string>(
    'main',
    `const sheets = window['@infra/music-sheet'];
     answer((async () => {
       const sheet = await sheets.createSheet({ title: '拖动' });
       await sheets.addMusic(sheet.id, ['一', '二', '三'].map((title, i) =>
         ({ platform: 'kw', id: 'd24b05ddfea66f4' + i, title, artist: '歌手', album: '专辑' })));
       return sheet.id;
     })());`,
  );
  await app.execute('main', `location.hash = '#/local-sheet/' + arguments[0];`, sheetId);
  await app.waitForPage('main', `return document.querySelectorAll('tr.song-table__row').length === 3;`);
});

afterAll(() => app?.stop());

const titles = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('tr.song-table__row .song-table__td--title')].map((c) => c.textContent);`,
  );

// The pointer goes down on one row, travels in small steps to the target and is released there;
// the live regions are read once the drop has been announced.
const dragAndListen = (fromTitle: string, toTitle: string) =>
  app.executeAsync<string[]>(
    'main',
    `const [fromTitle, toTitle, done] = arguments;
     const row = (title) => [...document.querySelectorAll('tr.song-table__row')]
       .find((r) => r.querySelector('.song-table__td--title').textContent === title);
     const from = row(fromTitle).getBoundingClientRect();
     const to = row(toTitle).getBoundingClientRect();
     const x = from.left + 120;
     const pointer = (type, target, y) => target.dispatchEvent(new PointerEvent(type, {
       bubbles: true, cancelable: true, isPrimary: true, pointerId: 1, button: 0, buttons: 1,
       clientX: x, clientY: y }));
     const startY = from.top + from.height / 2;
     const endY = to.top + to.height / 2;
     const heard = () => [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((n) => n.textContent);
     const wait = (ms) => new Promise((r) => setTimeout(r, ms));
     (async () => {
       pointer('pointerdown', row(fromTitle).querySelector('.song-table__td--title'), startY);
       for (let i = 1; i <= 12; i++) {
         pointer('pointermove', document, startY + ((endY - startY) * i) / 12);
         await wait(20);
       }
       pointer('pointerup', document, endY);
       while (!heard().some((text) => /放下|dropped/.test(text))) await wait(50);
       done(heard());
     })();`,
    fromTitle,
    toTitle,
  );

it('moves the row and announces it in Chinese by the song’s title', async () => {
  const heard = await dragAndListen('一', '三');
  expect(await titles()).toEqual(['二', '三', '一']);
  expect(heard.join('')).toContain('已放下「一」');
  expect(heard.join('')).not.toMatch(/[A-Za-z]|d24b05ddfea66f4/);
  const instructions = await app.execute<string>(
    'main',
    `return document.querySelector('[id^="DndDescribedBy"]').textContent;`,
  );
  expect(instructions).toBe('按住鼠标上下拖动可调整顺序');
});
