import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const rowTitles = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('.l-queue-drawer [role="option"] .l-queue-drawer__title')]
       .map((e) => e.textContent);`,
  );

// The pointer goes down on one row, travels in small steps over the rows below and is released on
// the target, as a mouse drag would.
const drag = (fromTitle: string, toTitle: string) =>
  app.executeAsync<void>(
    'main',
    `const [fromTitle, toTitle, done] = arguments;
     const row = (title) => [...document.querySelectorAll('.l-queue-drawer [role="option"]')]
       .find((e) => e.querySelector('.l-queue-drawer__title').textContent === title);
     const from = row(fromTitle).getBoundingClientRect();
     const to = row(toTitle).getBoundingClientRect();
     const x = from.left + from.width / 3;
     const pointer = (type, target, y) => target.dispatchEvent(new PointerEvent(type, {
       bubbles: true, cancelable: true, isPrimary: true, pointerId: 1, button: 0, buttons: 1,
       clientX: x, clientY: y }));
     const startY = from.top + from.height / 2;
     const endY = to.top + to.height / 2 + 6;
     pointer('pointerdown', row(fromTitle), startY);
     const wait = (ms) => new Promise((r) => setTimeout(r, ms));
     (async () => {
       for (let i = 1; i <= 12; i++) {
         pointer('pointermove', document, startY + ((endY - startY) * i) / 12);
         await wait(20);
       }
       await wait(100);
       pointer('pointerup', document, endY);
       await wait(200);
       done();
     })();`,
    fromTitle,
    toTitle,
  );

describe('queue drawer', () => {
  it('lists the queue and reorders it by dragging a row', async () => {
    const items = ['一', '二', '三', '四'].map((title, i) => ({
      platform: 'kw',
      id: `q${i}`,
      title,
      artist: '歌手',
    }));
    await app.execute(
      'main',
      `window['player-service'].getPlayQueue().setQueue(arguments[0]); window['queue-drawer'].toggle();`,
      items,
    );
    await app.waitForPage(
      'main',
      `return document.querySelectorAll('.l-queue-drawer [role="option"]').length === 4;`,
    );
    expect(
      await app.execute<string>(
        'main',
        `return document.querySelector('.l-queue-drawer__count').textContent;`,
      ),
    ).toBe('4 首');

    await drag('一', '三');

    expect(await rowTitles()).toEqual(['二', '三', '一', '四']);
    // A screen reader hears the move by the songs' titles, in Chinese.
    await app.waitForPage(
      'main',
      `return [...document.querySelectorAll('[id^="DndLiveRegion"]')]
         .some((node) => node.textContent === '已将「一」放到「三」的位置');`,
    );
    const stored = await app.executeAsync<string[]>(
      'main',
      `const done = arguments[0];
       const queue = window['player-service'].getPlayQueue();
       queue.whenSaved().then(() => window['@infra/music-sheet'].getSheetDetail('__play_queue__'))
         .then((detail) => done(detail.musicList.map((m) => m.title)), (e) => done([String(e)]));`,
    );
    expect(stored).toEqual(['二', '三', '一', '四']);
  });

  it('removes a row with its button and closes on an outside press', async () => {
    await app.execute(
      'main',
      `[...document.querySelectorAll('.l-queue-drawer__remove')]
         .find((b) => b.getAttribute('aria-label') === '移除「四」').click();`,
    );
    await app.waitForPage(
      'main',
      `return document.querySelectorAll('.l-queue-drawer [role="option"]').length === 3;`,
    );
    await app.execute(
      'main',
      `document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 10, clientY: 10 }));`,
    );
    await app.waitForPage(
      'main',
      `return document.querySelector('.l-queue-drawer[aria-hidden="true"]') !== null;`,
    );
  });
});
