import { execFileSync } from 'node:child_process';
import { lookup } from 'node:dns/promises';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { hostname, tmpdir } from 'node:os';
import { join, normalize, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeTone,
  makeXdgDirs,
  readText,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// The directory and the stream hosts are fixtures on this machine, reached through the
// automation-only host override; the loopback station is not overridden, so the relay's
// public-address check meets it as a user's run would.
const MIRRORS = [
  'https://de1.api.radio-browser.info',
  'https://nl1.api.radio-browser.info',
  'https://all.api.radio-browser.info',
];
const STREAM_HOSTS = [
  'https://mp3.fixture-radio.test',
  'https://hls.fixture-radio.test',
  'https://dead.fixture-radio.test',
];

const UUID = {
  mp3: '11111111-1111-4111-8111-111111111111',
  hls: '22222222-2222-4222-8222-222222222222',
  failover: '33333333-3333-4333-8333-333333333333',
  loopback: '44444444-4444-4444-8444-444444444444',
  localAac: '55555555-5555-4555-8555-555555555555',
};

let app: RunningApp;
let xdg: XdgDirs;
let folder: string;
let server: Server;
let base: string;
let loopbackName: string;
let mp3: Buffer;
const hits: string[] = [];

function entry(uuid: string, name: string, urls: string[], extra: Record<string, unknown> = {}) {
  return {
    stationuuid: uuid,
    name,
    url: urls.at(-1),
    url_resolved: urls[0],
    lastcheckok: 1,
    country: 'Testland',
    countrycode: 'TL',
    language: 'test',
    tags: 'fixture,live',
    codec: 'MP3',
    bitrate: 128,
    clickcount: 10,
    clicktrend: 1,
    votes: 3,
    ...extra,
  };
}

function stations(port: number) {
  return [
    entry(UUID.mp3, 'Fixture MP3', ['https://mp3.fixture-radio.test/live.mp3']),
    entry(UUID.hls, 'Fixture HLS', ['https://hls.fixture-radio.test/live/index.m3u8'], {
      codec: 'AAC',
      hls: 1,
    }),
    entry(UUID.failover, 'Fixture Failover', [
      'https://dead.fixture-radio.test/gone.mp3',
      'https://mp3.fixture-radio.test/second.mp3',
    ]),
    // Not MP3: played by a plain element, which says only that the stream failed.
    entry(UUID.localAac, 'Fixture Local AAC', [`http://${loopbackName}:${port}/loop.aac`], { codec: 'AAC' }),
    entry(UUID.loopback, 'Fixture Loopback', [`http://${loopbackName}:${port}/loop.mp3`]),
  ];
}

function json(response: ServerResponse, body: unknown) {
  response.writeHead(200, {
    'Content-Type': 'application/json',
    'Access-Control-Allow-Origin': '*',
  });
  response.end(JSON.stringify(body));
}

function handle(request: IncomingMessage, response: ServerResponse) {
  const url = new URL(request.url ?? '/', 'http://x');
  const path = url.pathname;
  hits.push(path);
  const list = stations((server.address() as { port: number }).port);
  if (path === '/dir/json/servers') return json(response, []);
  if (path === '/dir/json/stations/search') {
    const name = url.searchParams.get('name')?.toLowerCase();
    return json(response, name ? list.filter((s) => s.name.toLowerCase().includes(name)) : list);
  }
  if (path.startsWith('/dir/json/stations/byuuid/')) {
    const id = path.split('/').pop();
    return json(
      response,
      list.filter((s) => s.stationuuid === id),
    );
  }
  if (path === '/mp3/live.mp3' || path === '/mp3/second.mp3' || path === '/loop.mp3') {
    // A live stream: the audio arrives and the connection stays open.
    response.writeHead(200, { 'Content-Type': 'audio/mpeg' });
    response.write(mp3);
    return;
  }
  if (path.startsWith('/hls/')) {
    const file = normalize(join(folder, 'hls', path.slice('/hls/live/'.length)));
    if (!file.startsWith(join(folder, 'hls'))) return void response.writeHead(404).end();
    const type = file.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t';
    return void response.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  }
  response.writeHead(404).end('gone');
}

async function loopbackHostName(): Promise<string> {
  for (const name of [hostname(), 'ip6-localhost', 'ip6-loopback']) {
    const found = await lookup(name, { all: true }).catch(() => []);
    if (found.length > 0 && found.every((a) => a.address.startsWith('127.') || a.address === '::1'))
      return name;
  }
  throw new Error('no host name of this machine resolves to the loopback address');
}

async function openRadio(): Promise<void> {
  await app.execute(
    'main',
    `const [mirrors, streams, base] = arguments;
     const targets = {};
     for (const mirror of mirrors) targets[mirror] = base + '/dir';
     targets[streams[0]] = base + '/mp3';
     targets[streams[1]] = base + '/hls';
     targets[streams[2]] = base + '/dead';
     window['@infra/test-platform-hosts'].set(targets);
     location.hash = '#/radio';`,
    MIRRORS,
    STREAM_HOSTS,
    base,
  );
}

const PAGE = '.p-radio-explorer';
const RESULTS = `${PAGE}__panel ${PAGE}__results`;
const result = (id: string) => `${RESULTS} ${PAGE}__result[data-station-id="${id}"]`;
const ESCAPE = '\uE00C';
const ARTIFACTS = process.env.ULVO_E2E_ARTIFACTS ?? resolve(__dirname, '../../../build/e2e-artifacts');

const shown = (selector: string) =>
  app.execute<boolean>('main', `return !!document.querySelector(arguments[0]);`, selector);

/** Opens the search panel with the top bar's button and types a query into it. */
async function search(text: string): Promise<void> {
  if (!(await shown(`${PAGE}__panel`))) await app.click('main', `${PAGE}__search-button`);
  await app.waitForPage('main', `return !!document.querySelector('${PAGE}__search-input');`);
  await app.type('main', `${PAGE}__search-input`, text);
}

async function choose(id: string): Promise<void> {
  await app.waitForPage('main', `return !!document.querySelector('${result(id)}');`);
  await app.click('main', `${result(id)} ${PAGE}__result-button`);
}

async function nowPlaying(): Promise<{ state: string; title: string; status: string; id: string }> {
  return app.execute(
    'main',
    `const panel = document.querySelector('${PAGE}__station');
     return panel && {
       state: panel.dataset.state,
       id: panel.dataset.stationId,
       title: panel.querySelector('${PAGE}__station-title').textContent,
       status: panel.querySelector('${PAGE}__badge').textContent,
     };`,
  );
}

const hash = () => app.execute<string>('main', 'return location.hash;');
const xdotool = (...args: (string | number)[]) => execFileSync('xdotool', args.map(String));

/** Moves the real pointer to a point of the page (the window has no frame). */
function pointAt(x: number, y: number) {
  const window = app.x11Windows().find((w) => w.title === 'UlvoPlayer' && w.mapped);
  if (!window) throw new Error('no main window');
  xdotool('mousemove', '--sync', window.x + Math.round(x), window.y + Math.round(y));
}

const frameShown = () =>
  app.execute<Record<string, boolean>>(
    'main',
    `const shown = (selector) => { const node = document.querySelector(selector);
       return !!node && node.getBoundingClientRect().width > 0; };
     return { sidebar: shown('.l-sidebar'), playerBar: shown('.l-player-bar'), radio: shown('${PAGE}') };`,
  );

async function leftTheRadio(): Promise<void> {
  await waitFor('the frame to come back', frameShown, {
    until: (frame) => frame.sidebar && frame.playerBar && !frame.radio,
  });
  expect(await hash()).not.toBe('#/radio');
}

interface LogRecord {
  event: string;
  route?: string;
  source?: { host?: string };
}

async function radioRecords(): Promise<LogRecord[]> {
  await app.logsWritten('main');
  return readText(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
    .split('\n')
    .filter((line) => line.includes('"[playback]"') && line.includes('radio-'))
    .map((line) => JSON.parse(JSON.parse(line).messages[1]) as LogRecord);
}

async function settledOn(title: string, state: string) {
  return waitFor(`the radio to reach ${state} on ${title}`, () => nowPlaying(), {
    until: (now) => now?.title === title && now.state === state,
    timeoutMs: 60_000,
  });
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-radio-e2e-'));
  mp3 = readFileSync(makeTone(folder, 'live', 40));
  mkdirSync(join(folder, 'hls'));
  execFileSync('ffmpeg', [
    ...['-loglevel', 'error', '-i', join(folder, 'live.wav'), '-c:a', 'aac', '-b:a', '64k'],
    ...['-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod'],
    join(folder, 'hls', 'index.m3u8'),
  ]);
  loopbackName = await loopbackHostName();
  server = createServer(handle);
  base = await listenLocally(server);
  xdg = makeXdgDirs();
  app = await startApp({ xdg });
  await app.waitReady('main');
  await openRadio();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('the radio', () => {
  it('lists the directory under a chip and plays an MP3 station through media source extensions and the relay', async () => {
    await app.waitForPage('main', `return !!document.querySelector('${PAGE}__chip[data-chip="all"]');`);
    await app.click('main', `${PAGE}__chip[data-chip="all"]`);
    const listed = await waitFor(
      'the directory to be listed',
      () =>
        app.execute<string[]>(
          'main',
          `return [...document.querySelectorAll('${RESULTS} ${PAGE}__result-title')].map((n) => n.textContent);`,
        ),
      { until: (titles) => titles.length === 5 },
    );
    expect(listed).toEqual([
      'Fixture MP3',
      'Fixture HLS',
      'Fixture Failover',
      'Fixture Local AAC',
      'Fixture Loopback',
    ]);
    await choose(UUID.mp3);
    await settledOn('Fixture MP3', 'playing');
    // Choosing closes the panel; the tuning line follows the player.
    expect(await shown(`${PAGE}__panel`)).toBe(false);
    const records = await radioRecords();
    const playing = records.filter((r) => r.event === 'radio-line-playing');
    expect(playing.at(-1)?.route).toBe('mse-mp3');
    expect(records.some((r) => r.event === 'radio-mse-startup-ready')).toBe(true);
    expect(hits).toContain('/mp3/live.mp3');
  });

  it('saves a screenshot of the page with a station playing', async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, 'radio-page.png'), await app.screenshot('main'));
  });

  it('a click on a globe point picks that station; without WebGL the page says so and keeps its lists', async () => {
    const scene = await waitFor('the scene to draw or to give up', () =>
      app.execute<string | null>(
        'main',
        `if (document.querySelector('[data-scene-ready="1"]')) return 'ready';
         return document.querySelector('[data-overlay="webgl-lost"]') ? 'lost' : null;`,
      ),
    );
    if (scene === 'lost') {
      expect(
        await app.execute('main', `return document.querySelector('[data-overlay="webgl-lost"]').textContent`),
      ).toBe('3D 场景暂时不可用，请稍后重试');
      expect((await nowPlaying()).title).toBe('Fixture MP3');
      return;
    }
    // A station drawn on the near side of the globe, clear of the others and of the page's panels,
    // so that a click there can only mean it.
    const keys = Object.values(UUID).map((id) => `radio-browser\u0000${id}`);
    const target = await waitFor('a station clear on screen', () =>
      app.execute<{ key: string; x: number; y: number } | null>(
        'main',
        `const scene = window['@radio/scene'];
         const shown = arguments[0].map((key) => ({ key, at: scene.pointOf(key) })).filter((s) => s.at);
         const clear = shown.find((s) =>
           document.elementFromPoint(s.at.x, s.at.y)?.classList.contains('radio-scene__canvas') &&
           shown.every((o) => o === s || Math.hypot(o.at.x - s.at.x, o.at.y - s.at.y) > 40));
         return clear ? { key: clear.key, x: clear.at.x, y: clear.at.y } : null;`,
        keys,
      ),
    );
    console.info(
      '[radio e2e] scene renderer:',
      await app.execute('main', `return window['@radio/scene'].renderer();`),
    );
    const picked = target.key.split('\u0000')[1];
    pointAt(target.x, target.y);
    xdotool('click', 1);
    await waitFor('the picked station in the station panel', nowPlaying, {
      until: (now) => now?.id === picked,
    });
    // A click selects; the panel's play button tunes in (a refused station ends in its error).
    await app.click('main', `${PAGE}__play`);
    await waitFor('the picked station to be tuned', nowPlaying, {
      until: (now) => now?.id === picked && (now.state === 'playing' || now.state === 'error'),
      timeoutMs: 60_000,
    });
  });

  it('searches and plays an HLS station through hls.js and the relay', async () => {
    await search('HLS');
    await waitFor(
      'the search to narrow the list',
      () =>
        app.execute<number>('main', `return document.querySelectorAll('${RESULTS} ${PAGE}__result').length`),
      { until: (count) => count === 1 },
    );
    await choose(UUID.hls);
    await settledOn('Fixture HLS', 'playing');
    const playing = (await radioRecords()).filter((r) => r.event === 'radio-line-playing');
    expect(playing.at(-1)?.route).toBe('hls');
    expect(hits.filter((path) => path.startsWith('/hls/live/')).length).toBeGreaterThan(1);
  });

  it('falls over from a dead first line to the second', async () => {
    // The log says which session a line belonged to only in redacted form: count what came after.
    const failedBefore = (await radioRecords()).filter((r) => r.event === 'radio-line-failed').length;
    await search('Failover');
    await choose(UUID.failover);
    await settledOn('Fixture Failover', 'playing');
    expect(hits).toContain('/dead/gone.mp3');
    expect(hits).toContain('/mp3/second.mp3');
    const failed = (await radioRecords()).filter((r) => r.event === 'radio-line-failed').slice(failedBefore);
    expect(failed.map((r) => r.source?.host)).toEqual(['dead.fixture-radio.test']);
  });

  it('refuses a stream whose host name resolves to this machine', async () => {
    const before = hits.filter((path) => path === '/loop.mp3').length;
    await search('Loopback');
    await choose(UUID.loopback);
    const now = await settledOn('Fixture Loopback', 'error');
    expect(now.status).toBe('此直播地址指向本机或局域网，已拒绝访问');
    expect(hits.filter((path) => path === '/loop.mp3').length).toBe(before);
    await app.logsWritten('main');
    const refusals = readText(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
      .split('\n')
      .filter((line) => line.includes('forwarder-rejected') && line.includes('public-address-check'));
    expect(refusals.length).toBeGreaterThan(0);
  });

  it('tunes the next and previous station without the globe', async () => {
    await app.click('main', `${PAGE}__next`);
    await settledOn('Fixture MP3', 'playing');
    await app.click('main', `${PAGE}__previous`);
    await settledOn('Fixture Loopback', 'error');
  });

  it('refuses a stream of another kind whose host name resolves to this machine, and says so', async () => {
    const before = hits.filter((path) => path === '/loop.aac').length;
    await search('Local AAC');
    await choose(UUID.localAac);
    const now = await settledOn('Fixture Local AAC', 'error');
    expect(now.status).toBe('此直播地址指向本机或局域网，已拒绝访问');
    expect(hits.filter((path) => path === '/loop.aac').length).toBe(before);
  });

  it('Escape closes the search panel first, then leaves the page and stops the radio', async () => {
    await search('MP3');
    await choose(UUID.mp3);
    await settledOn('Fixture MP3', 'playing');
    await search('HLS');
    await app.type('main', `${PAGE}__search-input`, ESCAPE);
    await app.waitForPage('main', `return !document.querySelector('${PAGE}__panel');`);
    expect(await hash()).toBe('#/radio');
    // The panel hands the focus back to the button that opened it; Escape there leaves.
    await app.type('main', `${PAGE}__search-button`, ESCAPE);
    await leftTheRadio();
    // Back on the page nothing plays: leaving stopped the radio.
    await app.execute('main', `location.hash = '#/radio';`);
    const back = await waitFor('the station panel', nowPlaying);
    expect(back.state).toBe('idle');
    expect(back.status).toBe('已选择电台');
  });

  it('the exit button leaves the page and brings the frame back', async () => {
    await app.execute('main', `location.hash = '#/radio';`);
    await app.waitForPage('main', `return !!document.querySelector('${PAGE}__exit');`);
    expect((await frameShown()).sidebar).toBe(false);
    await app.click('main', `${PAGE}__exit`);
    await leftTheRadio();
  });

  it('keeps a station favourite across a restart', async () => {
    await openRadio();
    await search('MP3');
    await choose(UUID.mp3);
    await app.click('main', `${PAGE}__station ${PAGE}__favourite`);
    await app.click('main', `${PAGE}__favourites-button`);
    await app.waitForPage(
      'main',
      `return !!document.querySelector('${PAGE}__drawer--favourites [data-station-id="${UUID.mp3}"]');`,
    );
    await app.stop();
    app = await startApp({ xdg });
    await app.waitReady('main');
    await openRadio();
    await app.waitForPage('main', `return !!document.querySelector('${PAGE}__favourites-button');`);
    await app.click('main', `${PAGE}__favourites-button`);
    await app.waitForPage(
      'main',
      `return !!document.querySelector('${PAGE}__drawer--favourites [data-station-id="${UUID.mp3}"]');`,
    );
    await app.click(
      'main',
      `${PAGE}__drawer--favourites [data-station-id="${UUID.mp3}"] ${PAGE}__result-button`,
    );
    await settledOn('Fixture MP3', 'playing');
    expect(await shown(`${PAGE}__drawer`)).toBe(false);
  });
});
