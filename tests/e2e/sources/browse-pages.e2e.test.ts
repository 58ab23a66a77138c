import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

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

function serveSong(request: IncomingMessage, response: ServerResponse) {
  const match = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
  const start = match ? Number(match[1]) : 0;
  const end = match?.[2] ? Math.min(Number(match[2]), song.length - 1) : song.length - 1;
  response.writeHead(match ? 206 : 200, {
    'Content-Type': 'audio/mpeg',
    'Content-Length': end - start + 1,
    'Accept-Ranges': 'bytes',
    ...(match ? { 'Content-Range': `bytes ${start}-${end}/${song.length}` } : {}),
  });
  response.end(song.subarray(start, end + 1));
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
  if (path === '/song.mp3') return serveSong(request, response);
  response.writeHead(404).end();
}

async function waitFor<T>(
  what: string,
  probe: () => Promise<T | null | undefined | false>,
  ms = 15000,
): Promise<T> {
  const until = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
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
  const wav = join(folder, 'tone.wav');
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', wav, 'synth', '8', 'sine', '440']);
  execFileSync('lame', ['--quiet', '-b', '128', wav, join(folder, 'tone.mp3')]);
  song = readFileSync(join(folder, 'tone.mp3'));
  server = createServer((request, response) => void handle(request, response));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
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
}, 120_000);

afterAll(async () => {
  await app?.stop();
  server?.closeAllConnections();
  await new Promise((resolve) => server?.close(resolve));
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
    await new Promise((resolve) => setTimeout(resolve, SLOW_TOPLIST_MS + 500));
    expect(await rowTitles()).toEqual(['快榜歌']);
    const heading = await app.execute<string>(
      'main',
      `return document.querySelector('.sheet-header__title').textContent`,
    );
    expect(heading).toBe('新歌榜');
  });

  it('dragging a row of an own sheet stores the new order', async () => {
    const id = await app.executeAsync<string>(
      'main',
      `const done = arguments[0];
       const sheets = window['@infra/music-sheet'];
       const songs = ['一', '二', '三', '四', '五'].map((title, i) => ({ platform: 'fx', id: 'd' + i, title, artist: '', album: '' }));
       sheets.createSheet({ title: '拖动' }).then((sheet) => sheets.addMusic(sheet.id, songs).then(() => done(sheet.id)));`,
    );
    await go('/local-sheet/' + encodeURIComponent(id));
    await waitFor('the own sheet', async () => (await rowTitles()).length === 5);
    const before = await rowTitles();
    await app.dragTo(
      'main',
      `.p-local-sheet tr[data-index="0"] .song-table__td--title`,
      `.p-local-sheet tr[data-index="3"] .song-table__td--title`,
    );
    const stored = await waitFor('the stored order', async () => {
      const titles = await app.executeAsync<string[]>(
        'main',
        `window['@infra/music-sheet'].getSheetDetail(arguments[0]).then((d) => arguments[1](d.musicList.map((s) => s.title)));`,
        id,
      );
      return titles.join() !== before.join() ? titles : null;
    });
    expect(stored).toEqual([before[1], before[2], before[3], before[0], before[4]]);
    expect(await rowTitles()).toEqual(stored);
  });
});
