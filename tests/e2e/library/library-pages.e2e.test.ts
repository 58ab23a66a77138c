import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, makeTone, startApp, waitFor } from '../harness';

// The library pages in the real main window: a download that the queue page shows running, pauses
// and resumes, and the play history after a track played. Downloads are started through the queue
// service, as the song menu that starts them from the UI is not there yet.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;
let platform: string;

const TRICKLE_CHUNKS = 12;
const TRICKLE_MS = 250;

function script(): string {
  return `/*!
 * @name 页面音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}/song.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '页面音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;
}

// Track "slow" comes in small pieces for a while and then stalls with half the file sent, so the
// queue page has a running download to show; a request with a range gets the rest at once. The
// file names itself with a strong validator, without which a paused download starts over.
function serveSlow(request: IncomingMessage, response: ServerResponse) {
  const range = request.headers.range;
  const start = range ? Number(/^bytes=(\d+)-$/.exec(range)?.[1] ?? 0) : 0;
  const headers = { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length - start, ETag: '"slow-1"' };
  if (range) {
    response.writeHead(206, {
      ...headers,
      'Content-Range': `bytes ${start}-${song.length - 1}/${song.length}`,
    });
    return void response.end(song.subarray(start));
  }
  response.writeHead(200, headers);
  const piece = Math.floor(song.length / 2 / TRICKLE_CHUNKS);
  let sent = 0;
  const timer = setInterval(() => {
    if (sent >= TRICKLE_CHUNKS || response.destroyed) return clearInterval(timer);
    response.write(song.subarray(sent * piece, (sent + 1) * piece));
    sent += 1;
  }, TRICKLE_MS);
  response.on('close', () => clearInterval(timer));
}

function handle(request: IncomingMessage, response: ServerResponse) {
  const address = new URL(request.url ?? '/', 'http://x');
  if (address.pathname === '/source.js') return void response.end(script());
  if (address.pathname !== '/song.mp3') return void response.writeHead(404).end();
  if (address.searchParams.get('id') === 'slow') return serveSlow(request, response);
  const range = request.headers.range;
  const start = range ? Number(/^bytes=(\d+)-/.exec(range)?.[1] ?? 0) : 0;
  if (range)
    response.writeHead(206, {
      'Content-Type': 'audio/mpeg',
      'Content-Length': song.length - start,
      'Content-Range': `bytes ${start}-${song.length - 1}/${song.length}`,
      'Accept-Ranges': 'bytes',
    });
  else
    response.writeHead(200, {
      'Content-Type': 'audio/mpeg',
      'Content-Length': song.length,
      'Accept-Ranges': 'bytes',
    });
  response.end(song.subarray(start));
}

const run = <T>(body: string, ...args: unknown[]) => app.run<T>('main', body, ...args);

const page = <T>(expression: string, ...args: unknown[]) =>
  app.execute<T>('main', `return ${expression};`, ...args);

const go = (path: string) => page(`(location.hash = '#${path}', true)`);
const texts = (selector: string) =>
  page<string[]>(`[...document.querySelectorAll(arguments[0])].map((node) => node.textContent)`, selector);

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-library-pages-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 8));
  server = createServer(handle);
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
  await run(
    `window['@infra/app-config'].setConfig({ 'download.path': arguments[0] }); answer(Promise.resolve(null));`,
    join(folder, 'music'),
  );
  platform = await run<string>(
    `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
       (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地').platform))`,
    `${base}/source.js`,
  );
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('library pages', () => {
  it('the download page shows a running download, pauses it and resumes it to the end', async () => {
    await go('/download');
    await waitFor('the empty queue', () => texts('.p-download'), {
      until: (all) => all.join('').includes('暂无下载任务'),
    });
    await run(
      `answer(window['@infra/download-manager'].addTask({ musicItem: arguments[0] }).then((task) => task.id))`,
      { platform, id: 'slow', songmid: 'slow', title: '慢歌', artist: '歌手', album: '专辑' },
    );

    const row = '.p-download__table tbody tr';
    const running = await waitFor(
      'progress of the running download',
      () =>
        page<{ status: string; percent: number; text: string } | null>(
          `(() => { const row = document.querySelector(arguments[0]);
             const bar = row && row.querySelector('[role="progressbar"]');
             return bar ? { status: row.dataset.status, percent: Number(bar.getAttribute('aria-valuenow')),
                            text: row.textContent } : null; })()`,
          row,
        ),
      { until: (state) => state !== null && state.status === 'downloading' && state.percent > 0 },
    );
    expect(running?.text).toContain('慢歌');
    expect(running?.text).toMatch(/\d+% · [\d.]+ (B|KB|MB)\/s/);

    await app.click('main', `${row} button[aria-label="暂停"]`);
    const paused = await waitFor('the paused row', () => texts(row), {
      until: (rows) => rows.length === 1 && rows[0].includes('已暂停'),
    });
    expect(paused[0]).toMatch(/\d+% · 已暂停/);

    await app.click('main', `${row} button[aria-label="继续"]`);
    await waitFor('the finished queue', () => texts('.p-download'), {
      until: (all) => all.join('').includes('暂无下载任务'),
    });
    await app.click('main', '.p-download [data-tab-key="completed"]');
    await waitFor('the completed song', () => texts('.song-table__td--title'), {
      until: (titles) => titles.join('').includes('慢歌'),
    });
  });

  it('recently played lists the track that just played', async () => {
    await run(`answer(window['player-service'].playMusic(arguments[0]))`, {
      platform,
      id: 'tone',
      songmid: 'tone',
      title: '刚听的歌',
      artist: '歌手',
      album: '',
    });
    await go('/recently-played');
    const titles = await waitFor('the history entry', () => texts('.song-table__td--title'), {
      until: (list) => list.join('').includes('刚听的歌'),
    });
    expect(titles[0]).toContain('刚听的歌');
    expect((await texts('.library-page__subtitle'))[0]).toMatch(/共 \d+ 首/);
  });
});
