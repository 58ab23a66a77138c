import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeTone,
  serveBytes,
  sleep,
  startApp,
  waitFor,
} from '../harness';

// The browse pages in the real main window, fed by a source script whose catalogue's built-in
// adapter is pointed at a fixture server on this machine: search, play what was found, toplists.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;
let slowToplistAsked = 0;

const SLOW_TOPLIST_MS = 1500;

function sourceScript(): string {
  return `/*!
 * @name 测试音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}/song.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { wy: { name: '测试音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k', '320k'] } } });
`;
}

const songsById: Record<number, { id: number; name: string }> = {
  101: { id: 101, name: '晴天' },
  201: { id: 201, name: '慢榜歌' },
  301: { id: 301, name: '快榜歌' },
};

function detail(id: number) {
  return { ...songsById[id], ar: [{ name: '周杰伦' }], al: { name: '叶惠美' }, dt: 269000 };
}

// The NetEase answers the built-in adapter reads, trimmed to the fields it uses.
async function platformAnswer(path: string, query: URLSearchParams): Promise<unknown> {
  if (path === '/wy/api/search/get/web')
    return { result: { songCount: 1, songs: [{ id: 101, name: '晴天' }] } };
  if (path === '/wy/api/song/detail/') {
    const ids = JSON.parse(query.get('ids') ?? '[]') as number[];
    return { songs: ids.filter((id) => songsById[id]).map(detail) };
  }
  if (path === '/wy/api/toplist/detail') {
    return {
      list: [
        { id: 1, name: '飙升榜' },
        { id: 2, name: '新歌榜' },
      ],
    };
  }
  if (path === '/wy/api/v6/playlist/detail') {
    const id = query.get('id');
    if (id === '1') {
      slowToplistAsked += 1;
      await new Promise((resolve) => setTimeout(resolve, SLOW_TOPLIST_MS));
      return { playlist: { id: 1, name: '飙升榜', trackCount: 1, tracks: [detail(201)] } };
    }
    return { playlist: { id: 2, name: '新歌榜', trackCount: 1, tracks: [detail(301)] } };
  }
  return null;
}

async function handle(request: IncomingMessage, response: ServerResponse) {
  const address = new URL(request.url ?? '/', 'http://x');
  const path = address.pathname;
  request.resume();
  if (path.startsWith('/wy/api/')) {
    const data = await platformAnswer(path, address.searchParams);
    if (data === null) return void response.writeHead(404).end();
    return void response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(data));
  }
  if (path === '/source.js') return void response.end(sourceScript());
  if (path === '/song.mp3') return serveBytes(request, response, song);
  response.writeHead(404).end();
}

const rowTitles = () =>
  app.execute<string[]>(
    'main',
    `return Array.from(document.querySelectorAll('.song-table__td--title')).map((cell) => cell.textContent)`,
  );

async function go(path: string) {
  await app.execute('main', `location.hash = '#' + arguments[0]`, path);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-browse-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 8));
  server = createServer((request, response) => void handle(request, response));
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  // The catalogue is the fixture server, which sits on this machine.
  expect(
    await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
  ).toMatchObject({
    ok: true,
  });
  await app.execute(
    'main',
    `window['@infra/test-platform-hosts'].set({ 'https://music.163.com': arguments[0] })`,
    `${base}/wy`,
  );
  const installed = await app.executeAsync<{ success: boolean }>(
    'main',
    `const done = arguments[1];
     window['plugin-client'].installPlugin(arguments[0]).then(done, (e) => done({ success: false, message: String(e) }));`,
    `${base}/source.js`,
  );
  expect(installed).toEqual({ success: true });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('browsing a source in the main window', () => {
  it('search lists what the source found', async () => {
    await go('/search/' + encodeURIComponent('晴天'));
    await waitFor('the search result', async () => (await rowTitles()).includes('晴天'));
    const heading = await app.execute<string>(
      'main',
      `return document.querySelector('.p-search .p-browse__title').textContent`,
    );
    expect(heading).toBe('「晴天」的搜索结果');
    expect(await rowTitles()).toEqual(['晴天']);
  });

  it('double-clicking a found song plays it', async () => {
    await app.doubleClick('main', '.p-search .song-table__td--title');
    const playing = await waitFor('playback', () =>
      app.execute<{ title: string; state: number } | null>(
        'main',
        `const state = window['player-service'].getState();
         return state.playerState === 1 ? { title: state.currentMusic.title, state: state.playerState } : null;`,
      ),
    );
    expect(playing.title).toBe('晴天');
    await app.execute('main', `window['player-service'].pause()`);
  });

  it('switching toplists quickly shows only the last one chosen', async () => {
    await go('/toplist');
    await waitFor('the toplist cards', () =>
      app.execute<boolean>('main', `return document.querySelectorAll('.p-toplist .media-card').length === 2`),
    );
    await app.click('main', '.p-toplist .media-card:nth-child(1)');
    await waitFor('the slow toplist to be asked', async () => slowToplistAsked > 0);
    await app.execute('main', `history.back()`);
    await waitFor('the toplist cards again', () =>
      app.execute<boolean>('main', `return document.querySelectorAll('.p-toplist .media-card').length === 2`),
    );
    await app.click('main', '.p-toplist .media-card:nth-child(2)');
    await waitFor('the chosen toplist', async () => (await rowTitles()).includes('快榜歌'));
    // Give the first toplist's answer time to arrive: it must not land on this page.
    await sleep(SLOW_TOPLIST_MS + 500);
    expect(await rowTitles()).toEqual(['快榜歌']);
    const heading = await app.execute<string>(
      'main',
      `return document.querySelector('.sheet-header__title').textContent`,
    );
    expect(heading).toBe('新歌榜');
  });

  const createSheet = (title: string, songTitles: string[]) =>
    app.executeAsync<string>(
      'main',
      `const [title, titles, done] = arguments;
       const sheets = window['@infra/music-sheet'];
       const songs = titles.map((name, i) => ({ platform: 'fx', id: title + i, title: name, artist: '', album: '' }));
       sheets.createSheet({ title }).then((sheet) => sheets.addMusic(sheet.id, songs).then(() => done(sheet.id)));`,
      title,
      songTitles,
    );

  const storedTitles = (id: string) =>
    app.executeAsync<string[]>(
      'main',
      `window['@infra/music-sheet'].getSheetDetail(arguments[0]).then((d) => arguments[1](d.musicList.map((s) => s.title)));`,
      id,
    );

  const waitForNewOrder = (id: string, before: string[]) =>
    waitFor('the stored order', async () => {
      const titles = await storedTitles(id);
      return titles.join() !== before.join() ? titles : null;
    });

  const moved = (list: string[], from: number, after: number) => {
    const rest = list.filter((_, i) => i !== from);
    rest.splice(after, 0, list[from]);
    return rest;
  };

  it('dragging a row of an own sheet stores the new order', async () => {
    const id = await createSheet('拖动', ['一', '二', '三', '四', '五']);
    await go('/local-sheet/' + encodeURIComponent(id));
    await waitFor('the own sheet', async () => (await rowTitles()).length === 5);
    const before = await rowTitles();
    await app.dragTo(
      'main',
      `.p-local-sheet tr[data-index="0"] .song-table__td--title`,
      `.p-local-sheet tr[data-index="3"] .song-table__td--title`,
    );
    const stored = await waitForNewOrder(id, before);
    expect(stored).toEqual(moved(before, 0, 3));
    expect(await rowTitles()).toEqual(stored);
  });

  it('a row lands under the resting pointer when the list scrolled during the drag', async () => {
    const titles = Array.from({ length: 60 }, (_, i) => `滚${i}`);
    const id = await createSheet('滚动拖动', titles);
    await go('/local-sheet/' + encodeURIComponent(id));
    await waitFor('the long sheet', async () => (await rowTitles()).length >= 10);
    // A target row in the middle of the visible list, clear of the bands where dragging scrolls by itself.
    // The sheet's header is scrolled away first so that rows fill the view.
    const target = await app.executeAsync<{ index: number; x: number; y: number; rowHeight: number }>(
      'main',
      `const done = arguments[0];
       const scroller = document.querySelector('.l-app-shell__content');
       const first = document.querySelector('.p-local-sheet tr.song-table__row');
       scroller.scrollTop += first.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 100;
       requestAnimationFrame(() => requestAnimationFrame(() => {
       const box = scroller.getBoundingClientRect();
       const cells = Array.from(document.querySelectorAll('.p-local-sheet tr.song-table__row .song-table__td--title'));
       const cell = cells.find((c) => { const r = c.getBoundingClientRect(); return r.top + r.height / 2 > box.top + box.height * 0.45; });
       const r = cell.getBoundingClientRect();
       const row = cell.closest('tr');
       done({ index: Number(row.dataset.index), x: r.left + r.width / 2, y: r.top + r.height / 2, rowHeight: row.getBoundingClientRect().height });
       }));`,
    );
    const source = target.index - 1;
    expect(source).toBeGreaterThan(0);
    let rowUnderPointer = -1;
    await app.dragTo(
      'main',
      `.p-local-sheet tr[data-index="${source}"] .song-table__td--title`,
      `.p-local-sheet tr[data-index="${target.index}"] .song-table__td--title`,
      async () => {
        rowUnderPointer = await app.executeAsync<number>(
          'main',
          `const [by, x, y, done] = arguments;
           document.querySelector('.l-app-shell__content').scrollTop += by;
           requestAnimationFrame(() => requestAnimationFrame(() =>
             done(Number(document.elementFromPoint(x, y).closest('tr').dataset.index))));`,
          target.rowHeight * 3,
          target.x,
          target.y,
        );
      },
    );
    // Rows moved up under the resting pointer; the drop follows what the user sees there.
    expect(rowUnderPointer).toBeGreaterThan(target.index);
    const stored = await waitForNewOrder(id, titles);
    expect(stored).toEqual(moved(titles, source, rowUnderPointer));
  });
});

describe('search with seven scripts', () => {
  it('chooses the chip of the script in use and keeps the results in view below the chips', async () => {
    const script = (n: number) => `/*!
 * @name 音源${n}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));
const source = { name: '音源${n}', type: 'music', actions: ['musicUrl'] };
send(EVENT_NAMES.inited, { sources: { wy: source, kw: source, kg: source, tx: source } });`;
    for (let n = 2; n <= 7; n++) expect(await app.installScript(script(n))).toEqual({ success: true });
    await app.run(
      'main',
      `answer(window['@infra/plugin-manager'].getAllPlugins().then((all) => {
         const chosen = all.find((p) => p.sourceName?.startsWith('音源5'));
         return window['plugin-client'].setActiveSourceHash(chosen.sourceHash);
       }));`,
    );
    await app.setWindowRect('main', { width: 1020, height: 690 });
    await waitFor('the window at 1020 px', () => app.execute<number>('main', 'return innerWidth;'), {
      until: (inner) => inner <= 1020,
    });
    await go('/search/' + encodeURIComponent('七个音源'));
    const shown = await waitFor('the chips', () =>
      app.execute<{ chips: number; active: string; lines: number; bodyTop: number; height: number } | null>(
        'main',
        `const chips = [...document.querySelectorAll('.p-search .chip')];
         const active = document.querySelector('.p-search .chip.is-active');
         if (chips.length < 20 || !active) return null;
         return { chips: chips.length, active: active.textContent,
                  lines: new Set(chips.map((chip) => Math.round(chip.getBoundingClientRect().top))).size,
                  bodyTop: document.querySelector('.p-search .p-browse__body').getBoundingClientRect().top,
                  height: innerHeight };`,
      ),
    );
    expect.soft(shown.active).toContain('音源5');
    expect.soft(shown.lines).toBeLessThanOrEqual(2);
    expect.soft(shown.bodyTop).toBeLessThan(shown.height / 2);
  });
});
