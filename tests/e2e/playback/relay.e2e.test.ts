import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, makeTone, readText, sleep, startApp, waitFor } from '../harness';

interface PlayOutcome {
  error?: string;
  duration?: number;
  seekableEnd?: number;
  afterSeek?: number;
}

let app: RunningApp;
let folder: string;
let track: string;
let trackBytes: Buffer;
let upstream: Server;
let upstreamPort: number;
let refused = 0;

// Serves the track with byte ranges, but only to callers that send the site's Referer.
function serveTrack(request: IncomingMessage, response: ServerResponse) {
  if (request.headers.referer !== 'https://music.example/') {
    refused += 1;
    response.writeHead(403).end();
    return;
  }
  const total = trackBytes.length;
  const match = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
  if (!match) {
    response.writeHead(200, {
      'Content-Type': 'audio/mpeg',
      'Content-Length': total,
      'Accept-Ranges': 'bytes',
    });
    response.end(trackBytes);
    return;
  }
  const start = Number(match[1]);
  const end = match[2] ? Math.min(Number(match[2]), total - 1) : total - 1;
  response.writeHead(206, {
    'Content-Type': 'audio/mpeg',
    'Content-Length': end - start + 1,
    'Content-Range': `bytes ${start}-${end}/${total}`,
    'Accept-Ranges': 'bytes',
    'Set-Cookie': 'tracking=1',
  });
  response.end(trackBytes.subarray(start, end + 1));
}

// Plays an address in the main window, seeks and reports where playback stands.
function playAndSeek(address: string, to: number): Promise<PlayOutcome> {
  return app.executeAsync<PlayOutcome>(
    'main',
    `const [address, to, done] = arguments;
     const audio = new Audio();
     audio.muted = true;
     const fail = (what) => done({ error: what + ' ' + (audio.error ? audio.error.code : '') });
     const timer = setTimeout(() => fail('timeout at ' + audio.currentTime), 40000);
     audio.addEventListener('error', () => fail('media error'));
     audio.addEventListener('timeupdate', function started() {
       if (audio.currentTime < 0.3) return;
       audio.removeEventListener('timeupdate', started);
       audio.addEventListener('seeked', () => {
         const check = () => {
           if (audio.currentTime < to + 0.2) return setTimeout(check, 50);
           clearTimeout(timer);
           const seekableEnd = audio.seekable.length ? audio.seekable.end(audio.seekable.length - 1) : 0;
           done({ duration: audio.duration, seekableEnd, afterSeek: audio.currentTime });
           audio.pause();
         };
         check();
       }, { once: true });
       audio.currentTime = to;
     });
     audio.src = address;
     audio.play().catch((error) => fail('play refused: ' + error));`,
    address,
    to,
  );
}

async function relayAddress(query: Record<string, string>): Promise<string> {
  const port = await app.invoke('main', 'forwarder_get_port');
  const token = await app.invoke('main', 'forwarder_get_token');
  expect(port.ok && typeof port.value === 'number').toBe(true);
  expect(token.ok && typeof token.value === 'string').toBe(true);
  const search = new URLSearchParams({ ...query, token: token.value as string });
  return `http://127.0.0.1:${port.value}/?${search}`;
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-relay-e2e-'));
  // A one-minute tone as MP3, made fresh for the run; the name has a space and Chinese characters.
  track = makeTone(folder, '本地 歌曲', 60);
  trackBytes = readFileSync(track);
  upstream = createServer(serveTrack);
  await new Promise<void>((resolve) => upstream.listen(0, '127.0.0.1', resolve));
  upstreamPort = (upstream.address() as { port: number }).port;
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await new Promise((resolve) => upstream?.close(resolve));
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('loopback relay', () => {
  it('plays a local MP3 through the file route and seeks in it', async () => {
    const outcome = await playAndSeek(await relayAddress({ file: track }), 8);
    expect(outcome.error).toBeUndefined();
    expect(outcome.duration).toBeGreaterThan(59.5);
    expect(outcome.seekableEnd).toBeGreaterThan(59.5);
    expect(outcome.afterSeek).toBeGreaterThanOrEqual(8);
  });

  it('plays remote media that needs a Referer, with seeking, and logs the trail', async () => {
    const address = await relayAddress({
      url: `http://127.0.0.1:${upstreamPort}/song.mp3`,
      headers: JSON.stringify({ Referer: 'https://music.example/' }),
      diagnosticId: 'e2e:1',
    });
    const outcome = await playAndSeek(address, 50);
    expect(outcome.error).toBeUndefined();
    expect(outcome.afterSeek).toBeGreaterThanOrEqual(50);
    // Every upstream request carried the Referer: the fixture refuses any other.
    expect(refused).toBe(0);

    const trail = ['forwarder-request', 'forwarder-response', 'forwarder-first-byte', 'forwarder-stream-end'];
    // A stream's records are written as it ends, which may be a moment after the seek was heard.
    const records = await waitFor(
      'the relay trail',
      () =>
        readText(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
          .split('\n')
          .filter((line) => line.includes('"forwarder-'))
          .map((line) => JSON.parse(line) as { event: string; fields: Record<string, unknown> }),
      { until: (found) => trail.every((event) => found.some((record) => record.event === event)) },
    );
    const events = new Set(records.map((record) => record.event));
    for (const event of trail) expect(events).toContain(event);
    const response = records.find((record) => record.event === 'forwarder-response');
    expect(response?.fields.request).toMatchObject({ diagnosticId: 'e2e:1' });
  });

  it('answers pages of the app, and refuses requests without the token', async () => {
    const port = (await app.invoke('lyric', 'forwarder_get_port')).value as number;
    const reply = await app.executeAsync<{ status: number; text: string } | string>(
      'main',
      `const [port, done] = arguments;
       fetch('http://127.0.0.1:' + port + '/?file=%2Fetc%2Fhostname')
         .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done(String(e)));`,
      port,
    );
    expect(reply).toEqual({ status: 403, text: 'invalid relay token' });
    const token = await app.invoke('lyric', 'forwarder_get_token');
    expect(token.ok).toBe(true);
  });

  it('keeps playing while many callers without the token trickle their requests', async () => {
    const port = (await app.invoke('main', 'forwarder_get_port')).value as number;
    const tricklers: Socket[] = [];
    for (let i = 0; i < 70; i++) {
      const socket = connect(port, '127.0.0.1');
      socket.on('error', () => {});
      socket.write('GET /?url=x HTTP/1.1\r\nX-Slow: ');
      tricklers.push(socket);
    }
    const drip = setInterval(() => tricklers.forEach((socket) => socket.write('a')), 500);
    try {
      await sleep(1000);
      const outcome = await playAndSeek(await relayAddress({ file: track }), 4);
      expect(outcome.error).toBeUndefined();
      expect(outcome.afterSeek).toBeGreaterThanOrEqual(4);
    } finally {
      clearInterval(drip);
      tricklers.forEach((socket) => socket.destroy());
    }
  });
});
