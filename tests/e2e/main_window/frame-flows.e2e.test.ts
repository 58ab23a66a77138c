import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, dragWithPointer, makeTone, sleep, startApp, waitFor } from '../harness';

// The frame driven with the real pointer and keyboard: the radio entry, the bottom of a long
// library, a menu opened near the player bar, a starred sheet's menu and the full-screen player's
// progress row.
const SONGS = 30;
const LONG_SECONDS = 75;
let app: RunningApp;
let folder: string;

const page = <T>(script: string, ...args: unknown[]) => app.execute<T>('main', script, ...args);
const xdotool = (...args: (string | number)[]) => execFileSync('xdotool', args.map(String));

function mainWindow() {
  const found = app.x11Windows().find((window) => window.title === 'UlvoPlayer' && window.mapped);
  if (!found) throw new Error('no main window');
  return found;
}

/** Moves the real pointer to a point of the page (the window has no frame). */
function pointAt(x: number, y: number) {
  const window = mainWindow();
  xdotool('mousemove', '--sync', window.x + Math.round(x), window.y + Math.round(y));
}

async function centreOf(selector: string): Promise<{ x: number; y: number }> {
  return waitFor(`${selector} on screen`, () =>
    page<{ x: number; y: number } | null>(
      `const node = document.querySelector(arguments[0]);
       const box = node && node.getBoundingClientRect();
       return box && box.width > 0 ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;`,
      selector,
    ),
  );
}

async function clickOn(selector: string, button = 1) {
  const { x, y } = await centreOf(selector);
  pointAt(x, y);
  xdotool('click', button);
}

const hash = () => page<string>('return location.hash');
const waitForHash = (wanted: string) =>
  waitFor(`the page ${wanted}`, hash, { until: (now) => now === wanted });

function focusMainWindow() {
  xdotool('windowactivate', '--sync', mainWindow().id);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-frame-flows-'));
  const music = join(folder, 'music');
  mkdirSync(music);
  const short = makeTone(folder, 'short', 1);
  for (let n = 1; n <= SONGS; n++) copyFileSync(short, join(music, `歌曲${String(n).padStart(2, '0')}.mp3`));
  copyFileSync(makeTone(folder, 'long', LONG_SECONDS, { kbps: 64 }), join(music, '长歌.mp3'));
  app = await startApp();
  await app.waitReady('main');
  const scanned = await app.executeAsync<{ added?: number; error?: string }>(
    'main',
    `const [paths, done] = arguments;
     window['@infra/local-music'].syncScanFolders(paths).then(done, (error) => done({ error: String(error) }));`,
    [music],
  );
  expect(scanned).toMatchObject({ added: SONGS + 1 });
}, 180_000);

afterAll(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const frameShown = () =>
  page<Record<string, boolean>>(
    `const shown = (selector) => { const node = document.querySelector(selector);
       return !!node && node.getBoundingClientRect().width > 0; };
     return { sidebar: shown('.l-sidebar'), topbar: shown('.l-topbar'), playerBar: shown('.l-player-bar'),
              placeholder: shown('.p-pending[data-route="Radio"]') };`,
  );

describe('the radio entry', () => {
  it('shows its placeholder inside the frame and lets keys and the mouse go back and forth', async () => {
    await clickOn('.l-sidebar__item[title="本地音乐"]');
    await waitForHash('#/local-music');
    await clickOn('.l-sidebar__item[title="电台"]');
    await waitForHash('#/radio');
    expect(await waitFor('the placeholder', frameShown, { until: (shown) => shown.placeholder })).toEqual({
      sidebar: true,
      topbar: true,
      playerBar: true,
      placeholder: true,
    });

    focusMainWindow();
    xdotool('key', '--clearmodifiers', 'alt+Left');
    await waitForHash('#/local-music');
    xdotool('key', '--clearmodifiers', 'alt+Right');
    await waitForHash('#/radio');

    const { x, y } = await centreOf('.p-pending');
    pointAt(x, y);
    xdotool('click', 8);
    await waitForHash('#/local-music');
    // One press is one step back.
    await sleep(500);
    expect(await hash()).toBe('#/local-music');
    xdotool('click', 9);
    await waitForHash('#/radio');
  });
});

interface Reach {
  lastBottom: number;
  barTop: number;
  hit: boolean;
}

// Scrolls the page with the wheel over the list until the scroller stops moving, then reports
// where the last row sits against the player bar and whether a point inside it reaches the row.
async function scrollToLastRow(): Promise<Reach> {
  const { x } = await centreOf('.song-table');
  pointAt(x, 300);
  return waitFor(
    'the last row to come into view',
    async () => {
      xdotool('click', '--repeat', 10, '--delay', 30, 5);
      return page<Reach | null>(
        `const last = document.querySelector('tr.song-table__row[data-index="${SONGS}"]');
         const scroller = document.querySelector('.l-app-shell__content');
         if (!last || scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) return null;
         const box = last.getBoundingClientRect();
         const hitNode = document.elementFromPoint(box.left + 40, box.top + box.height / 2);
         return { lastBottom: box.bottom, barTop: document.querySelector('.l-player-bar').getBoundingClientRect().top,
                  hit: !!hitNode && last.contains(hitNode) };`,
      );
    },
    { timeoutMs: 60_000 },
  );
}

async function menuNearTheBottom() {
  const box = await page<{ left: number; top: number; height: number }>(
    `const box = document.querySelector('tr.song-table__row[data-index="${SONGS}"]').getBoundingClientRect();
     return { left: box.left, top: box.top, height: box.height };`,
  );
  const pointer = { x: box.left + 60, y: box.top + box.height / 2 };
  pointAt(pointer.x, pointer.y);
  xdotool('click', 3);
  const menu = await waitFor('the song menu', () =>
    page<{ top: number; bottom: number; barTop: number } | null>(
      `const menu = document.querySelector('[role="menu"]');
       if (!menu) return null;
       const box = menu.getBoundingClientRect();
       return { top: box.top, bottom: box.bottom, barTop: document.querySelector('.l-player-bar').getBoundingClientRect().top };`,
    ),
  );
  xdotool('key', 'Escape');
  await waitFor('the menu to close', () => page<boolean>(`return !document.querySelector('[role="menu"]')`));
  return { pointerY: pointer.y, ...menu };
}

describe('the local library', () => {
  it('scrolls its last row above the player bar, where clicks reach it', async () => {
    await clickOn('.l-sidebar__item[title="本地音乐"]');
    await waitForHash('#/local-music');
    await waitFor('the songs', () =>
      page<number>(`return document.querySelectorAll('tr.song-table__row').length`),
    );
    const reach = await scrollToLastRow();
    expect(reach.hit).toBe(true);
    expect(reach.lastBottom).toBeLessThanOrEqual(reach.barTop);
  });

  it('opens a song menu upward from the pointer near the player bar', async () => {
    const menu = await menuNearTheBottom();
    expect(menu.bottom).toBeLessThanOrEqual(menu.barTop);
    expect(menu.bottom).toBeLessThanOrEqual(menu.pointerY + 1);
  });

  it('does the same in a maximised window', async () => {
    const before = mainWindow();
    await clickOn('.l-topbar [aria-label="最大化"]');
    await waitFor('the window to grow', mainWindow, { until: (now) => now.height > before.height });
    const reach = await scrollToLastRow();
    expect(reach.hit).toBe(true);
    expect(reach.lastBottom).toBeLessThanOrEqual(reach.barTop);
    const menu = await menuNearTheBottom();
    expect(menu.bottom).toBeLessThanOrEqual(menu.barTop);
    await clickOn('.l-topbar [aria-label="最大化"]');
    await waitFor('the window to shrink', mainWindow, { until: (now) => now.height === before.height });
  });
});

describe('a starred sheet', () => {
  it('unstars from its menu in the sidebar', async () => {
    await app.run(
      'main',
      `answer(window['@infra/music-sheet'].starSheet({ platform: 'kw', id: '77', title: '收藏的测试歌单' }));`,
    );
    // The sidebar reads the starred sheets when the window starts.
    await page('location.reload(); return true');
    await app.waitReady('main');
    await clickOn('.l-sidebar__item[title="收藏的测试歌单"]', 3);
    const items = await waitFor('the starred sheet menu', () =>
      page<string[] | null>(
        `const menu = document.querySelector('[role="menu"]');
         return menu && [...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent);`,
      ),
    );
    expect(items).toEqual(['取消收藏']);
    await clickOn('[role="menu"] [role="menuitem"]');
    await waitFor('the sidebar without the sheet', () =>
      page<boolean>(`return !document.querySelector('.l-sidebar__item[title="收藏的测试歌单"]')`),
    );
    expect(
      await app.run<unknown[]>('main', `answer(window['@infra/music-sheet'].getStarredSheets());`),
    ).toEqual([]);
  });
});

describe('the full-screen player', () => {
  const times = () =>
    page<string[]>(
      `return [...document.querySelectorAll('.l-fullscreen-player__time')].map((node) => node.textContent);`,
    );
  const played = () => page<number>(`return window['player-service'].getState().progress.currentTime`);

  it('shows the player bar\u2019s times and seeks once, on release of a drag', async () => {
    const item = await app.run<Record<string, unknown>>(
      'main',
      `answer(window['@infra/local-music'].getAllMusicItems().then((all) => all.find((one) => one.title === '长歌')));`,
    );
    await page(
      `void window['player-service'].playMusicWithReplaceQueue([arguments[0]], { startItem: arguments[0] }); return true;`,
      item,
    );
    await waitFor('the track to play', played, { until: (time) => time > 0 });
    await clickOn('.l-player-bar__artwork');
    const shown = await waitFor('the progress row', times, {
      until: (all) => all.length === 2 && all[1] === '1:15' && /^\d:\d\d$/.test(all[0]),
    });
    expect(shown[1]).toBe('1:15');

    const bar = await page<{ left: number; width: number; y: number }>(
      `const box = document.querySelector('.l-fullscreen-player__bar').getBoundingClientRect();
       return { left: box.left, width: box.width, y: box.top + box.height / 2 };`,
    );
    const window = mainWindow();
    const screen = (fraction: number): [number, number] => [
      Math.round(window.x + bar.left + bar.width * fraction),
      Math.round(window.y + bar.y),
    ];
    // While the button is held the bar follows the pointer and the player keeps its place. The
    // drag helper's probe may answer with a promise, which its wait settles before judging it.
    type Drag = { shown: number; time: number };
    const during = (await dragWithPointer(
      'the bar to follow the pointer',
      screen(0.2),
      screen(0.8),
      6,
      () =>
        page<Drag>(
          `return { shown: Number(document.querySelector('.l-fullscreen-player__bar').getAttribute('aria-valuenow')),
                    time: window['player-service'].getState().progress.currentTime };`,
        ),
      (state) => (state as unknown as Drag).shown >= 78,
    )) as unknown as Drag;
    expect(during.time).toBeLessThan(LONG_SECONDS * 0.5);
    const landed = await waitFor('the seek on release', played, {
      until: (time) => time >= LONG_SECONDS * 0.75,
    });
    expect(landed).toBeLessThan(LONG_SECONDS * 0.9);
    await page(`window['player-service'].togglePlayPause?.(); return true;`);
  });
});
