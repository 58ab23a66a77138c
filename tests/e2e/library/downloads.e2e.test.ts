import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeTone,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// A track downloaded in the real main window: its address from a source script served on this
// machine, the bytes through the host, then the file, its tag, the downloaded sheet and the
// track's downloaded marker. The download page comes later, so the test drives the queue service.
let app: RunningApp;
let xdg: XdgDirs;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;
let changedSong: Buffer;
let cover: Buffer;
const lyric = '[00:01.00]第一行歌词';

function script(): string {
  return `/*!
 * @name 下载音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}/song.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '下载音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;
}

// The first answer for track 8 sends half the file and then holds the connection open; a request
// with a range gets the rest.
const held: ServerResponse[] = [];
const ranges: Array<{ range?: string; ifRange?: string }> = [];
let halfSent: () => void = () => {};
const halfSentOnce = new Promise<void>((resolve) => (halfSent = resolve));

function serveHeld(request: IncomingMessage, response: ServerResponse) {
  const range = request.headers.range;
  ranges.push({ range, ifRange: request.headers['if-range'] as string | undefined });
  const half = Math.floor(song.length / 2);
  const start = range ? Number(/^bytes=(\d+)-$/.exec(range)?.[1] ?? 0) : 0;
  const headers = { 'Content-Type': 'audio/mpeg', ETag: '"v1"', 'Content-Length': song.length - start };
  if (range) {
    response.writeHead(206, {
      ...headers,
      'Content-Range': `bytes ${start}-${song.length - 1}/${song.length}`,
    });
    return void response.end(song.subarray(start));
  }
  response.writeHead(200, headers);
  response.write(song.subarray(0, half), () => halfSent());
  held.push(response);
}

// A track whose file the server replaces while its download is paused. The first version goes out
// half and is held; afterwards the server holds the second version and, like a server that ignores
// If-Range, answers any range with that version's rest under its own validator.
interface ChangingFile {
  validators: [Record<string, string>, Record<string, string>];
  changed: boolean;
  requests: Array<{ range?: string; ifRange?: string }>;
}
const changing = new Map<string, ChangingFile>();

function serveChanging(file: ChangingFile, request: IncomingMessage, response: ServerResponse) {
  const range = request.headers.range;
  file.requests.push({ range, ifRange: request.headers['if-range'] as string | undefined });
  const body = file.changed ? changedSong : song;
  const headers = { 'Content-Type': 'audio/mpeg', ...file.validators[file.changed ? 1 : 0] };
  if (!file.changed) {
    response.writeHead(200, { ...headers, 'Content-Length': body.length });
    response.write(body.subarray(0, Math.floor(body.length / 2)));
    return void held.push(response);
  }
  const start = range ? Number(/^bytes=(\d+)-$/.exec(range)?.[1] ?? 0) : 0;
  if (!start) return void response.writeHead(200, { ...headers, 'Content-Length': body.length }).end(body);
  response.writeHead(206, {
    ...headers,
    'Content-Length': body.length - start,
    'Content-Range': `bytes ${start}-${body.length - 1}/${body.length}`,
  });
  response.end(body.subarray(start));
}

// Tracks whose server fails in one way each.
function serveFailing(kind: string, response: ServerResponse) {
  if (kind === 'missing') return void response.writeHead(404).end('not here');
  if (kind === 'loop') return void response.writeHead(302, { Location: `/song.mp3?id=failing-loop` }).end();
  response.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length * 2 });
  // A body cut short ends its connection; a stalled one keeps it open and sends nothing more.
  if (kind === 'short') return void response.write(song, () => response.socket?.end());
  response.write(song.subarray(0, 1024));
  held.push(response);
}

// A track whose first run gets about a third of the file and is then held: it is paused there and
// the app started again.
const RESTART_SHARE = 0.35;
function serveThird(response: ServerResponse) {
  response.writeHead(200, { 'Content-Type': 'audio/mpeg', ETag: '"r1"', 'Content-Length': song.length });
  response.write(song.subarray(0, Math.floor(song.length * RESTART_SHARE)));
  held.push(response);
}

let songRequests = 0;

function handle(request: IncomingMessage, response: ServerResponse) {
  const address = new URL(request.url ?? '/', 'http://x');
  const path = address.pathname;
  const id = address.searchParams.get('id') ?? '';
  if (path === '/song.mp3') songRequests += 1;
  if (path === '/song.mp3' && changing.has(id)) return serveChanging(changing.get(id)!, request, response);
  if (path === '/song.mp3' && id.startsWith('failing-')) return serveFailing(id.slice(8), response);
  if (path === '/song.mp3' && id === '8') return serveHeld(request, response);
  if (path === '/song.mp3' && id === 'restart') return serveThird(response);
  if (path === '/source.js') return void response.end(script());
  if (path === '/cover.png') return void response.writeHead(200, { 'Content-Type': 'image/png' }).end(cover);
  if (path === '/song.mp3') {
    return void response
      .writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length })
      .end(song);
  }
  response.writeHead(404).end();
}

const run = <T>(body: string, ...args: unknown[]) =>
  app.run<T>('main', `const downloads = window['@infra/download-manager'];\n${body}`, ...args);

// The system's Python carries the Debian mutagen package.
function tagsOf(path: string): { cover: string | null; lyric: string | null } {
  const reader = `
import json, sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
pictures = [f for f in tags.getall('APIC') if f.type == 3]
lyrics = tags.getall('USLT')
print(json.dumps({'cover': pictures[0].data.hex() if pictures else None, 'lyric': lyrics[0].text if lyrics else None}))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', reader, path], { encoding: 'utf8' }));
}

// Bytes sent on the server's connections that the other end has not read yet, as the kernel counts
// them: what waits in the server's send queues and in the app's receive queues.
function unreadBytes(on: Server): number {
  const port = (on.address() as AddressInfo).port.toString(16).toUpperCase().padStart(4, '0');
  let unread = 0;
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const [, local, remote, state, queues] = line.trim().split(/\s+/);
    if (state !== '01' || !(local?.endsWith(`:${port}`) || remote?.endsWith(`:${port}`))) continue;
    const [tx, rx] = queues.split(':').map((hex) => parseInt(hex, 16));
    unread += local.endsWith(`:${port}`) ? tx : rx;
  }
  return unread;
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-downloads-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 4));
  changedSong = readFileSync(makeTone(folder, 'changed', 4, { hz: 660 }));
  const picture = join(folder, 'cover.png');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=red:s=4x4', '-frames:v', '1', picture]);
  cover = readFileSync(picture);
  server = createServer(handle);
  base = await listenLocally(server);
  // The last case starts the app again on the same data.
  xdg = makeXdgDirs();
  app = await startApp({ xdg });
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
  if (xdg) removeFolder(xdg.root);
});

describe('downloads', () => {
  it('falls back to the data folder for downloads on a system without XDG user folders', async () => {
    const context = await app.invoke('main', 'global_context_get');
    expect(context).toMatchObject({
      ok: true,
      value: { appPath: { defaultDownloadPath: join(xdg.data, 'UlvoPlayer', 'downloads') } },
    });
  });

  it('downloads a track with its cover and lyric into the download folder', async () => {
    const target = join(folder, 'music');
    await run(
      `window['@infra/app-config'].setConfig({ 'download.path': arguments[0] }); answer(Promise.resolve(null));`,
      target,
    );
    const plugin = await run<{ platform: string }>(
      `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
         (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地')))`,
      `${base}/source.js`,
    );
    const item = {
      platform: plugin.platform,
      id: '7',
      songmid: '7',
      title: '晴天',
      artist: '歌手',
      artwork: `${base}/cover.png`,
      rawLrc: lyric,
    };

    const outcome = await run<{
      events: string[];
      progress: Array<{ downloadedBytes: number }>;
      path: string;
    }>(
      `const events = [], progress = [];
       downloads.onProgress(({ tasks }) => progress.push(...tasks));
       const finished = new Promise((resolve, reject) => downloads.onTaskEvent(({ type, task }) => {
         events.push(type);
         if (type === 'completed') resolve(task.filePath);
         if (type === 'error') reject(new Error(task.error));
       }));
       answer(downloads.addTask({ musicItem: arguments[0] })
         .then(() => finished)
         .then((path) => new Promise((resolve) => setTimeout(() => resolve({ events, progress, path }), 400))));`,
      item,
    );
    expect(outcome.events).toEqual(['added', 'status-changed', 'completed']);
    expect(outcome.progress.at(-1)?.downloadedBytes).toBe(song.length);
    expect(outcome.path).toBe(join(target, '晴天 - 歌手.mp3'));
    expect(readdirSync(target)).toEqual(['晴天 - 歌手.mp3']);

    // The tag is written after the completion, in the background.
    const tags = await waitFor('the tag', () => tagsOf(outcome.path), { until: (t) => t.cover !== null });
    expect(tags).toEqual({ cover: cover.toString('hex'), lyric });
    execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', outcome.path, '-map', '0:a', '-f', 'null', '-']);

    const stored = await run<{
      sheet: Array<{ id: string }>;
      meta: unknown;
      marker: unknown;
      all: unknown[];
    }>(
      `const sheets = window['@infra/music-sheet'];
       const item = arguments[0];
       answer(Promise.all([
         sheets.getSheetDetail('__downloaded__'),
         window['@infra/media-meta'].getDownloadData(item.platform, item.id),
         downloads.getAllDownloaded(),
       ]).then(([sheet, meta, all]) => ({
         sheet: sheet.musicList, meta, all, marker: window['download-client'].isDownloaded(item),
       })));`,
      item,
    );
    expect(stored.sheet.map((entry) => entry.id)).toEqual(['7']);
    // The source offers only 128k, which is "low": the task took the quality it got.
    expect(stored.meta).toEqual({ path: outcome.path, quality: 'low' });
    expect(stored.marker).toEqual({ path: outcome.path, quality: 'low' });
    expect(stored.all).toEqual([
      { platform: item.platform, musicId: '7', path: outcome.path, quality: 'low' },
    ]);

    await expect(run(`answer(downloads.addTask({ musicItem: arguments[0] }))`, item)).rejects.toThrow(
      '该歌曲已下载',
    );

    // Played again, the track comes from the downloaded copy: the source's server is not asked.
    // Other sources are not tried either ("pause"): on a loaded machine a start slower than the
    // player's patience would otherwise prepare alternatives from that server, as it should.
    const before = songRequests;
    const played = await run<string>(
      `window['@infra/app-config'].setConfigByKey('playMusic.playError', 'pause');
       const audio = window['web-audio'];
       const started = new Promise((resolve) => audio.on('progressed', () => resolve('progressed')));
       void window['player-service'].playMusicWithReplaceQueue([arguments[0]], { startItem: arguments[0] });
       answer(started);`,
      item,
    );
    expect(played).toBe('progressed');
    expect(songRequests).toBe(before);
    await run(`window['player-service'].pause(); answer(Promise.resolve(null));`);
  });

  it('pauses a download whose server went quiet and resumes it from the partial file', async () => {
    const target = join(folder, 'music');
    const [plugin] = await run<Array<{ platform: string }>>(
      `answer(window['@infra/plugin-manager'].getAllPlugins().then((all) => all.filter((p) => p.platform !== '本地')))`,
    );
    const item = { platform: plugin.platform, id: '8', songmid: '8', title: '慢歌', artist: '歌手' };
    const task = await run<{ id: string; tempPath: string }>(
      `answer(downloads.addTask({ musicItem: arguments[0] }))`,
      item,
    );
    await halfSentOnce;
    const half = Math.floor(song.length / 2);
    // The pause keeps what the app has read: wait until it has read all that was sent.
    await waitFor('the app to read the first half', () => unreadBytes(server) === 0);

    const paused = await run<{ status: string }>(
      `answer(downloads.pauseTask(arguments[0]).then(async () => (await downloads.getAllTasks())[0]))`,
      task.id,
    );
    expect(paused.status).toBe('paused');
    expect(readFileSync(task.tempPath)).toEqual(song.subarray(0, half));

    const path = await run<string>(
      `const id = arguments[0];
       const finished = new Promise((resolve, reject) => downloads.onTaskEvent(({ type, task }) => {
         if (task.id === id && type === 'completed') resolve(task.filePath);
         if (task.id === id && type === 'error') reject(new Error(task.error));
       }));
       answer(downloads.resumeTask(id).then(() => finished));`,
      task.id,
    );
    expect(path).toBe(join(target, '慢歌 - 歌手.mp3'));
    expect(readFileSync(path)).toEqual(song);
    expect(ranges).toEqual([{}, { range: `bytes=${half}-`, ifRange: '"v1"' }]);
    for (const response of held) response.destroy();
  });

  // The queue's rows on the download page, as the user sees them.
  const row = (taskId: string) => `.p-download__table tr[data-task-id="${taskId}"]`;
  const rowState = (taskId: string) =>
    app.execute<{ status: string | null; reason: string | null } | null>(
      'main',
      `const tr = document.querySelector(arguments[0]);
       return tr && { status: tr.dataset.status, reason: tr.querySelector('.p-download__reason')?.textContent ?? null };`,
      row(taskId),
    );
  const sourcePlatform = async () =>
    (
      await run<Array<{ platform: string }>>(
        `answer(window['@infra/plugin-manager'].getAllPlugins().then((all) => all.filter((p) => p.platform !== '本地')))`,
      )
    )[0].platform;

  it.each([
    ['no validator', [{}, {}], false],
    ['only a weak ETag', [{ ETag: 'W/"a1"' }, { ETag: 'W/"a2"' }], false],
    ['a new strong ETag, answered 206 all the same', [{ ETag: '"b1"' }, { ETag: '"b2"' }], true],
  ] as const)(
    'finishes a paused download as one version when the server changed the file: %s',
    async (name, validators, asksIfRange) => {
      const id = `changing-${changing.size}`;
      const file: ChangingFile = { validators: [...validators], changed: false, requests: [] };
      changing.set(id, file);
      const item = {
        platform: await sourcePlatform(),
        id,
        songmid: id,
        title: `换版${changing.size}`,
        artist: '歌手',
      };
      const heldBefore = held.length;
      const task = await run<{ id: string; tempPath: string }>(
        `answer(downloads.addTask({ musicItem: arguments[0] }))`,
        item,
      );
      await app.execute('main', `location.hash = '#/download';`);
      const half = Math.floor(song.length / 2);
      await waitFor('the pause button', () => rowState(task.id), {
        until: (state) => state?.status === 'downloading',
      });
      // The pause keeps what the app has read: wait until it has read all that was sent.
      await waitFor('the first half sent', () => held.length > heldBefore);
      await waitFor('the app to read the first half', () => unreadBytes(server) === 0);
      await app.click('main', `${row(task.id)} button[aria-label="暂停"]`);
      await waitFor('the task to pause', () => rowState(task.id), {
        until: (state) => state?.status === 'paused',
      });
      expect(statSync(task.tempPath).size).toBe(half);
      for (const response of held.splice(0)) response.destroy();

      file.changed = true;
      await app.click('main', `${row(task.id)} button[aria-label="继续"]`);
      const finalPath = join(folder, 'music', `${item.title} - 歌手.mp3`);
      await waitFor('the download to finish', () => rowState(task.id), { until: (state) => state === null });
      expect(readFileSync(finalPath).equals(changedSong), `${name}: the file is the new version`).toBe(true);
      const resumed = file.requests.slice(1);
      const stored = (validators[0] as Record<string, string>).ETag;
      expect(resumed).toEqual(asksIfRange ? [{ range: `bytes=${half}-`, ifRange: stored }, {}] : [{}]);
    },
  );

  it("says on the download page in Chinese why a download failed, and logs the host's words", async () => {
    const platform = await sourcePlatform();
    const kinds = ['missing', 'short', 'stalled', 'loop'];
    const tasks = await run<Array<{ id: string }>>(
      `answer(Promise.all(arguments[0].map((musicItem) => downloads.addTask({ musicItem }))))`,
      kinds.map((kind) => ({
        platform,
        id: `failing-${kind}`,
        songmid: `failing-${kind}`,
        title: `失败-${kind}`,
        artist: '歌手',
      })),
    );
    await app.execute('main', `location.hash = '#/download';`);
    // The stalled server is given up after 30 s without data.
    const reasons = await waitFor(
      'every failure on the page',
      () => Promise.all(tasks.map((task) => rowState(task.id))),
      { until: (states) => states.every((state) => state?.status === 'error'), timeoutMs: 90_000 },
    );
    const total = `${((song.length * 2) / 1024).toFixed(1)} KB`;
    expect(reasons.map((state) => state?.reason)).toEqual([
      '服务器返回 404',
      `下载不完整：服务器只发送了 ${(song.length / 1024).toFixed(1)} KB，文件应有 ${total}`,
      '下载停滞：服务器长时间几乎没有发送数据',
      '服务器的重定向无效或次数过多',
    ]);
    for (const response of held.splice(0)) response.destroy();

    const log = await app.invoke('main', 'get_diagnostic_logs');
    const content = (log as { value: { content: string } }).value.content;
    for (const detail of [
      'HTTP 404',
      `incomplete: ${song.length}/${song.length * 2}`,
      'stalled: below 512 bytes/s for 30 s',
      'Number of redirects hit maximum amount',
    ])
      expect(content).toContain(detail);
  });

  it('shows a paused download after a restart at the share its partial file holds', async () => {
    const item = {
      platform: await sourcePlatform(),
      id: 'restart',
      songmid: 'restart',
      title: '重启',
      artist: '歌手',
    };
    const heldBefore = held.length;
    const task = await run<{ id: string; tempPath: string }>(
      `answer(downloads.addTask({ musicItem: arguments[0] }))`,
      item,
    );
    await app.execute('main', `location.hash = '#/download';`);
    await waitFor('the first third sent', () => held.length > heldBefore);
    await waitFor('the app to read it', () => unreadBytes(server) === 0);
    const share = Math.floor(song.length * RESTART_SHARE);
    await waitFor('the pause button', () => rowState(task.id), {
      until: (state) => state?.status === 'downloading',
    });
    await app.click('main', `${row(task.id)} button[aria-label="暂停"]`);
    const tasksFile = join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'download-tasks.json');
    await waitFor('the paused task saved', () => {
      const saved = JSON.parse(readFileSync(tasksFile, 'utf8')) as {
        tasks: Array<{ id: string; status: string }>;
      };
      return saved.tasks.find((entry) => entry.id === task.id)?.status === 'paused';
    });
    expect(statSync(task.tempPath).size).toBe(share);
    await app.stop();
    for (const response of held.splice(0)) response.destroy();

    app = await startApp({ xdg });
    await app.waitReady('main');
    await app.execute('main', `location.hash = '#/download';`);
    const shown = await waitFor('the paused row', () =>
      app.execute<string | null>(
        'main',
        `return document.querySelector(arguments[0])?.textContent ?? null;`,
        `${row(task.id)} .p-download__percent`,
      ),
    );
    expect(shown).toBe(`${Math.round(RESTART_SHARE * 100)}% · 已暂停`);
    expect(statSync(task.tempPath).size).toBe(share);
  });
});
