import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  dragWithPointer,
  listenLocally,
  makeTone,
  serveBytes,
  sleep,
  startApp,
  waitFor,
} from '../harness';

// The frame driven with the real pointer and keyboard: the radio entry, the bottom of a long
// library, a menu opened near the player bar, a starred sheet's menu and the full-screen player's
// progress row.
const SONGS = 31;
const LONG_SECONDS = 75;
let app: RunningApp;
let folder: string;
let server: Server;

// The long track comes from a source script, whose song server the user allowed on this machine.
const SCRIPT = (address: string) => `/*!
 * @name 测试源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve(${JSON.stringify(address)}));
send(EVENT_NAMES.inited, { sources: { kw: { name: '测试源', type: 'music', actions: ['musicUrl'] } } });`;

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
  const long = readFileSync(makeTone(folder, 'long', LONG_SECONDS, { kbps: 64 }));
  server = createServer((request, response) => serveBytes(request, response, long));
  const base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } });
  // The radio page asks its directory at once: a fixture on this machine stands in for it.
  await app.execute(
    'main',
    `const base = arguments[0] + '/no-radio';
     window['@infra/test-platform-hosts'].set({ 'https://de1.api.radio-browser.info': base,
       'https://nl1.api.radio-browser.info': base, 'https://all.api.radio-browser.info': base });`,
    base,
  );
  expect(
    await app.run(
      'main',
      `answer(window['@infra/plugin-manager'].installPluginFromCode(arguments[0]));`,
      SCRIPT(`${base}/long.mp3`),
    ),
  ).toEqual({ success: true });
  const scanned = await app.executeAsync<{ added?: number; error?: string }>(
    'main',
    `const [paths, done] = arguments;
     window['@infra/local-music'].syncScanFolders(paths).then(done, (error) => done({ error: String(error) }));`,
    [music],
  );
  expect(scanned).toMatchObject({ added: SONGS });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const frameShown = () =>
  page<Record<string, boolean>>(
    `const shown = (selector) => { const node = document.querySelector(selector);
       return !!node && node.getBoundingClientRect().width > 0; };
     return { sidebar: shown('.l-sidebar'), topbar: shown('.l-topbar'), playerBar: shown('.l-player-bar'),
              radio: shown('.p-radio-explorer') };`,
  );

describe('the radio entry', () => {
  it('fills the window with the radio page and lets keys and the mouse go back and forth', async () => {
    await clickOn('.l-sidebar__item[title="本地音乐"]');
    await waitForHash('#/local-music');
    await clickOn('.l-sidebar__item[title="电台"]');
    await waitForHash('#/radio');
    expect(await waitFor('the radio page', frameShown, { until: (shown) => shown.radio })).toEqual({
      sidebar: false,
      topbar: false,
      playerBar: false,
      radio: true,
    });

    focusMainWindow();
    xdotool('key', '--clearmodifiers', 'alt+Left');
    await waitForHash('#/local-music');
    xdotool('key', '--clearmodifiers', 'alt+Right');
    await waitForHash('#/radio');

    const { x, y } = await centreOf('.p-radio-explorer__crosshair');
    pointAt(x, y);
    xdotool('click', 8);
    await waitForHash('#/local-music');
    // One press is one step back.
    await sleep(500);
    expect(await hash()).toBe('#/local-music');
    xdotool('click', 9);
    await waitForHash('#/radio');
    // The full-window page's own way out brings the frame back.
    await clickOn('.p-radio-explorer__exit');
    await waitForHash('#/local-music');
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
        `const last = document.querySelector('tr.song-table__row[data-index="${SONGS - 1}"]');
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
  // Rows may still settle (covers arrive, the list measures again), so the last row is brought
  // back into view and read once it is there.
  await scrollToLastRow();
  const box = await waitFor('the last row', () =>
    page<{ left: number; top: number; height: number } | null>(
      `const row = document.querySelector('tr.song-table__row[data-index="${SONGS - 1}"]');
       if (!row) return null;
       const box = row.getBoundingClientRect();
       return { left: box.left, top: box.top, height: box.height };`,
    ),
  );
  const pointer = { x: box.left + 60, y: box.top + box.height / 2 };
  pointAt(pointer.x, pointer.y);
  xdotool('click', 3);
  // The menu is measured and moved on the frame after it appears: the wait ends once it lies
  // inside the window.
  const menu = await waitFor('the song menu in place', () =>
    page<{ top: number; bottom: number; barTop: number } | null>(
      `const menu = document.querySelector('[role="menu"]');
       // Its opening animation scales the box: read it once the menu has come to rest.
       if (!menu || menu.getAnimations({ subtree: true }).some((a) => a.playState === 'running')) return null;
       const box = menu.getBoundingClientRect();
       if (box.bottom > window.innerHeight) return null;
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
    try {
      const reach = await scrollToLastRow();
      expect(reach.hit).toBe(true);
      expect(reach.lastBottom).toBeLessThanOrEqual(reach.barTop);
      const menu = await menuNearTheBottom();
      expect(menu.bottom).toBeLessThanOrEqual(menu.barTop);
    } finally {
      await clickOn('.l-topbar [aria-label="最大化"]');
      await waitFor('the window to shrink', mainWindow, { until: (now) => now.height === before.height });
    }
  });
});

// The mouse's back button changes the page without moving the pointer, so nothing the pointer
// does closes what it left open.
describe('a menu open when the page changes', () => {
  const opened = (selector: string) =>
    page<boolean>(
      `const node = document.querySelector(arguments[0]);
       return !!node && node.getBoundingClientRect().width > 0;`,
      selector,
    );

  it.each([
    {
      what: 'the quality menu',
      shown: '.l-player-bar__quality-option',
      open: async () => {
        const { x, y } = await centreOf('.l-player-bar__quality');
        pointAt(x, y);
      },
    },
    {
      what: 'a song menu',
      shown: '[role="menu"]',
      open: async () => clickOn('tr.song-table__row[data-index="0"] .song-table__td--title', 3),
    },
  ])('closes $what', async ({ shown, open }) => {
    await clickOn('.l-sidebar__item[title="最近播放"]');
    await waitForHash('#/recently-played');
    await clickOn('.l-sidebar__item[title="本地音乐"]');
    await waitForHash('#/local-music');
    await waitFor('the first song', () =>
      page<boolean>(`document.querySelector('.l-app-shell__content').scrollTop = 0;
        return !!document.querySelector('tr.song-table__row[data-index="0"]');`),
    );
    await open();
    await waitFor(`${shown} to open`, () => opened(shown));
    xdotool('click', 8);
    await waitForHash('#/recently-played');
    await waitFor(`${shown} to close`, async () => !(await opened(shown)));
    xdotool('mousemove', '--sync', mainWindow().x + 5, mainWindow().y + 300);
  });
});

function sheetFileHas(text: string): boolean {
  const found = readdirSync(app.xdg.data, { recursive: true, encoding: 'utf8' }).find((path) =>
    path.endsWith('music-sheet.json'),
  );
  return !!found && readFileSync(join(app.xdg.data, found), 'utf8').includes(text);
}

describe('a starred sheet', () => {
  it('unstars from its menu in the sidebar', async () => {
    await app.run(
      'main',
      `answer(window['@infra/music-sheet'].starSheet({ platform: 'kw', id: '77', title: '收藏的测试歌单' }));`,
    );
    // The sidebar reads the starred sheets when the window starts, and the store writes its file
    // a moment after a change.
    await waitFor('the starred sheet stored', () => sheetFileHas('收藏的测试歌单'));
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
    await page(
      `const item = { platform: 'kw', id: 'long', songmid: 'long', title: '长歌', artist: '歌手', duration: ${LONG_SECONDS} };
       void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });
       return true;`,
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
