import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, makeTone, startApp, waitFor } from '../harness';

// A track downloaded in the real main window: its address from a source script served on this
// machine, the bytes through the host, then the file, its tag, the downloaded sheet and the
// track's downloaded marker. The download page comes later, so the test drives the queue service.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;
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

let songRequests = 0;

function handle(request: IncomingMessage, response: ServerResponse) {
  const address = new URL(request.url ?? '/', 'http://x');
  const path = address.pathname;
  if (path === '/song.mp3') songRequests += 1;
  if (path === '/song.mp3' && address.searchParams.get('id') === '8') return serveHeld(request, response);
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
  const picture = join(folder, 'cover.png');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=red:s=4x4', '-frames:v', '1', picture]);
  cover = readFileSync(picture);
  server = createServer(handle);
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('downloads', () => {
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
});
