import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, makeTone, readText, serveBytes, startApp } from '../harness';

interface Outcome {
  status: string;
  issue?: { kind: string; code?: number; status?: number; network?: boolean };
  afterStart?: number;
  afterSeek?: number;
  seekMs?: number;
  laterIssue?: { kind: string };
  error?: string;
}

const REFERER = 'https://tv.example/';

let app: RunningApp;
let folder: string;
let track: string;
let trackBytes: Buffer;
let shortBytes: Buffer;
let hlsFolder: string;
let server: Server;
let base: string;
const seen = { hlsRefused: 0, hlsServed: 0 };

function makeFixtures() {
  track = makeTone(folder, '本地 歌曲', 30);
  trackBytes = readFileSync(track);
  shortBytes = readFileSync(makeTone(folder, 'short', 10, { hz: 330 }));
  hlsFolder = join(folder, 'hls');
  mkdirSync(hlsFolder);
  execFileSync('ffmpeg', [
    ...['-loglevel', 'error', '-i', join(folder, '本地 歌曲.wav'), '-c:a', 'aac', '-b:a', '96k'],
    ...['-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod'],
    join(hlsFolder, 'index.m3u8'),
  ]);
}

// Plain http, no CORS headers, and the HLS files only for callers sending the site's Referer: what
// the audio element and hls.js could not reach on their own.
function handle(request: IncomingMessage, response: ServerResponse) {
  const path = new URL(request.url ?? '/', 'http://x').pathname;
  if (path === '/song.mp3') return serveBytes(request, response, trackBytes, 'audio/mpeg');
  if (path === '/missing.mp3') return void response.writeHead(404).end('not here');
  if (path === '/stall.mp3') {
    // Six of ten seconds, then the body stops without ending.
    response.writeHead(200, { 'Content-Type': 'audio/mpeg' });
    response.write(shortBytes.subarray(0, Math.floor(shortBytes.length * 0.6)));
    return;
  }
  if (path.startsWith('/hls/')) {
    if (request.headers.referer !== REFERER) {
      seen.hlsRefused += 1;
      return void response.writeHead(403).end();
    }
    const file = normalize(join(hlsFolder, path.slice('/hls/'.length)));
    if (!file.startsWith(hlsFolder)) return void response.writeHead(404).end();
    try {
      const body = readFileSync(file);
      seen.hlsServed += 1;
      const type = file.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t';
      return serveBytes(request, response, body, type);
    } catch {
      return void response.writeHead(404).end();
    }
  }
  response.writeHead(404).end();
}

// Runs one play request through the attempt pipeline and the main window's audio controller, then
// optionally seeks, or waits for a later failure of the started source.
function play(media: Record<string, unknown>, options: { seekTo?: number; waitForFailure?: boolean } = {}) {
  return app.executeAsync<Outcome>(
    'main',
    `const [media, options, done] = arguments;
     const controller = window['web-audio'];
     const { attemptPlayback, monotonicNow } = window['playback-pipeline'];
     const startedAt = monotonicNow();
     const issueOf = (error) => (error && error.issue ? error.issue : undefined);
     attemptPlayback({
       window: { deadline: startedAt + 12000, signal: new AbortController().signal },
       primary: async () => media,
       play: (source, window) => {
         controller.setTrackSource(source, { platform: 'e2e' });
         return controller.playUntilProgress(window.signal);
       },
     }).then((outcome) => {
       const result = { status: outcome.status, issue: issueOf(outcome.error), afterStart: monotonicNow() - startedAt };
       if (outcome.status !== 'playing') return done(result);
       if (options.waitForFailure) {
         controller.once('error', (_reason, issue) => { result.laterIssue = issue; controller.reset(); done(result); });
         return;
       }
       if (options.seekTo === undefined) { controller.reset(); return done(result); }
       const seekAt = monotonicNow();
       const onTime = ({ currentTime }) => {
         if (currentTime < options.seekTo + 0.5) return;
         controller.off('timeUpdate', onTime);
         result.afterSeek = currentTime;
         result.seekMs = monotonicNow() - seekAt;
         controller.reset();
         done(result);
       };
       controller.on('timeUpdate', onTime);
       controller.seekTo(options.seekTo);
     }, (error) => done({ status: 'threw', error: String(error) }));`,
    media,
    options,
  );
}

/** The routes the controller chose, in order, from this run's playback records. */
async function routes(): Promise<string[]> {
  await app.logsWritten('main');
  return readText(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
    .split('\n')
    .filter((line) => line.includes('source-route'))
    .map((line) => JSON.parse(JSON.parse(line).messages[1]) as { event: string; route: string })
    .filter((record) => record.event === 'source-route')
    .map((record) => record.route);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-audio-e2e-'));
  makeFixtures();
  server = createServer(handle);
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('playing media sources in the main window', () => {
  it('plays an MP3 through the relay and seeks in it', async () => {
    const outcome = await play({ url: `${base}/song.mp3`, quality: 'standard' }, { seekTo: 20 });
    expect(outcome).toMatchObject({ status: 'playing' });
    expect(outcome.afterSeek).toBeGreaterThanOrEqual(20);
    // The element jumped there rather than playing its way through.
    expect(outcome.seekMs).toBeLessThan(8000);
    expect((await routes()).at(-1)).toBe('forwarder');
  });

  it('plays an HLS stream whose server demands a Referer through hls.js and the relay', async () => {
    const outcome = await play(
      { url: `${base}/hls/index.m3u8`, headers: { Referer: REFERER } },
      { seekTo: 9 },
    );
    expect(outcome).toMatchObject({ status: 'playing' });
    expect(outcome.afterSeek).toBeGreaterThanOrEqual(9);
    expect(outcome.seekMs).toBeLessThan(5000);
    expect(seen.hlsRefused).toBe(0);
    expect(seen.hlsServed).toBeGreaterThan(2);
    expect((await routes()).at(-1)).toBe('hls');
  });

  it('plays a local file given as an asset address through the relay file route', async () => {
    const asset = await app.execute<string>(
      'main',
      'return window.__ULVO_SHELL__.convertFileSrc(arguments[0])',
      track,
    );
    const outcome = await play({ url: asset }, { seekTo: 15 });
    expect(outcome).toMatchObject({ status: 'playing' });
    expect(outcome.seekMs).toBeLessThan(8000);
    expect((await routes()).at(-1)).toBe('file');
  });

  it('reports a 404 as a media error', async () => {
    const outcome = await play({ url: `${base}/missing.mp3` });
    expect(outcome.status).toBe('failed');
    expect(outcome.issue?.kind).toBe('media-error');
  });

  it('reports a body that stops mid-way as a stall', async () => {
    const outcome = await play({ url: `${base}/stall.mp3` }, { waitForFailure: true });
    expect(outcome).toMatchObject({ status: 'playing', laterIssue: { kind: 'playback-stalled' } });
  });
});

describe('with the main window minimised', () => {
  beforeAll(async () => {
    const main = app.x11Windows().find((window) => window.title === 'UlvoPlayer' && window.mapped);
    if (!main) throw new Error('no main window');
    execFileSync('xdotool', ['windowminimize', '--sync', main.id]);
    await app.waitForPage('main', "return document.visibilityState === 'hidden'");
  });

  it('keeps the page timers at their times', async () => {
    const ticks = await app.executeAsync<number>(
      'main',
      `const done = arguments[0];
       let ticks = 0;
       const timer = setInterval(() => (ticks += 1), 100);
       setTimeout(() => { clearInterval(timer); done(ticks); }, 2000);`,
    );
    // A throttled page would manage about two.
    expect(ticks).toBeGreaterThanOrEqual(15);
  });

  it('plays, and reports a 404 and a stall, as in a shown window', async () => {
    const played = await play({ url: `${base}/song.mp3` }, { seekTo: 20 });
    expect(played).toMatchObject({ status: 'playing' });
    expect(played.seekMs).toBeLessThan(8000);
    expect((await play({ url: `${base}/missing.mp3` })).issue?.kind).toBe('media-error');
    const started = Date.now();
    const stalled = await play({ url: `${base}/stall.mp3` }, { waitForFailure: true });
    expect(stalled).toMatchObject({ status: 'playing', laterIssue: { kind: 'playback-stalled' } });
    // About six seconds of sound, then twelve without movement, checked every second.
    expect(Date.now() - started).toBeLessThan(24_000);
  });
});
