import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  closeServer,
  listenLocally,
  makeTone,
  makeXdgDirs,
  readText,
  serveBytes,
  sleep,
  startApp,
  waitFor,
  type RunningApp,
  type XdgDirs,
} from '../harness';

// The real player in the main window, fed by two fixture source scripts installed through the
// plugin manager. The scripts hand out addresses of a local server: three short tracks, an address that works only once refreshed, and one that never
// sends a byte.

const TRACK_SECONDS = 2.5;
let folder: string;
let xdg: XdgDirs;
let app: RunningApp;
let server: Server;
let base: string;
const tracks = new Map<string, Buffer>();
const served: string[] = [];

function makeTracks() {
  for (const [id, tone] of [
    ['1', 440],
    ['2', 550],
    ['3', 660],
  ] as const) {
    tracks.set(id, readFileSync(makeTone(folder, id, TRACK_SECONDS, { hz: tone })));
  }
  mkdirSync(join(folder, 'hls'));
  execFileSync('ffmpeg', [
    ...['-loglevel', 'error', '-i', join(folder, '2.wav'), '-c:a', 'aac', '-b:a', '96k'],
    ...['-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod'],
    join(folder, 'hls', 'index.m3u8'),
  ]);
}

function handle(request: IncomingMessage, response: ServerResponse) {
  const url = new URL(request.url ?? '/', 'http://x');
  served.push(url.pathname + url.search);
  const track = /^\/track\/(\d)\.mp3$/.exec(url.pathname);
  if (track && tracks.has(track[1])) return serveBytes(request, response, tracks.get(track[1]) as Buffer);
  // A stream whose first address has expired by the time it is played.
  if (url.pathname === '/hls/index.m3u8' && url.searchParams.get('token') === '1') {
    return void response.writeHead(403).end();
  }
  const segment = /^\/hls\/(index\d*\.ts|index\.m3u8)$/.exec(url.pathname);
  if (segment) {
    const type = segment[1].endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t';
    const body = readFileSync(join(folder, 'hls', segment[1]));
    return void response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length }).end(body);
  }
  // Headers, then silence: the primary source that never starts.
  if (url.pathname === '/stall.mp3') return void response.writeHead(200, { 'Content-Type': 'audio/mpeg' });
  response.writeHead(404).end();
}

const script = (name: string, body: string) => `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
const BASE = ${JSON.stringify('BASE')};
let handedOut = 0;
on(EVENT_NAMES.request, ({ info }) => {
  const id = String(info.musicInfo.songmid);
  ${body}
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '${name}', type: 'music', actions: ['musicUrl'] } } });`;

const PRIMARY = script(
  '主源',
  `if (id === 'exp') { handedOut += 1; return Promise.resolve(BASE + '/hls/index.m3u8?token=' + handedOut); }
   if (id === 'stall') return Promise.resolve(BASE + '/stall.mp3');
   return Promise.resolve(BASE + '/track/' + id + '.mp3');`,
);
const BACKUP = script(
  '备用源',
  `return Promise.resolve(BASE + '/track/' + (id === 'stall' ? '3' : id) + '.mp3?via=backup');`,
);

let backupHash = '';

// Both scripts through the plugin manager, as a user installs them; both announce the same catalog.
// The primary comes first in the user's order and is chosen as the active source.
async function installSources() {
  const outcome = await app.executeAsync<{
    results: unknown[];
    plugins: { hash: string; sourceName?: string }[];
  }>(
    'main',
    `const [primary, backup, done] = arguments;
     const manager = window['@infra/plugin-manager'];
     (async () => {
       const results = [await manager.installPluginFromCode(primary), await manager.installPluginFromCode(backup)];
       const plugins = await manager.getAllPlugins();
       const chosen = plugins.find((plugin) => plugin.sourceName && plugin.sourceName.startsWith('主源'));
       await window['plugin-client'].setActiveSourceHash(chosen.sourceHash);
       done({ results, plugins });
     })().catch((error) => done({ results: [String(error)], plugins: [] }));`,
    PRIMARY.replaceAll('"BASE"', JSON.stringify(base)),
    BACKUP.replaceAll('"BASE"', JSON.stringify(base)),
  );
  expect(outcome.results).toEqual([{ success: true }, { success: true }]);
  backupHash = outcome.plugins.find((plugin) => plugin.sourceName?.startsWith('备用源'))?.hash ?? '';
  expect(backupHash).not.toBe('');
}

// Stops what plays, then records in the page the current track each time a source confirms progress.
async function recordPlays() {
  await app.execute(
    'main',
    `window['player-service'].pause();
     window.__plays = [];
     if (!window.__recording) {
       window.__recording = true;
       window['web-audio'].on('progressed', () => window.__plays.push(window['player-service'].currentMusic.id));
     }`,
  );
}

const plays = () => app.execute<string[]>('main', 'return window.__plays');
const playerState = () =>
  app.execute<{
    currentMusic: { id: string } | null;
    playerState: number;
    repeatMode: string;
    progress: { currentTime: number; duration: number };
    volume: number;
    speed: number;
  }>('main', "return window['player-service'].getState()");

const item = (id: string) => ({
  platform: 'kw',
  id,
  title: `曲 ${id}`,
  artist: 'e2e',
  duration: TRACK_SECONDS,
});

function playQueue(ids: string[], start: string, mode: string) {
  return app.execute(
    'main',
    `const [items, start, mode] = arguments;
     const player = window['player-service'];
     player.setRepeatMode(mode);
     void player.playMusicWithReplaceQueue(items, { startItem: items.find((entry) => entry.id === start) });`,
    ids.map(item),
    start,
    mode,
  );
}

function playbackRecords(event: string): Record<string, unknown>[] {
  return readText(join(xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
    .split('\n')
    .filter((line) => line.includes(event))
    .map((line) => JSON.parse(JSON.parse(line).messages[1]) as Record<string, unknown>)
    .filter((record) => record.event === event);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-player-'));
  makeTracks();
  server = createServer(handle);
  base = await listenLocally(server);
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env: { GST_PLUGIN_FEATURE_RANK: 'fakeaudiosink:MAX' } });
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
  await installSources();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  rmSync(folder, { recursive: true, force: true });
  rmSync(xdg.root, { recursive: true, force: true });
});

describe('a queue of three tracks', () => {
  it('plays end to end and wraps to the first in "queue-repeat"', async () => {
    await recordPlays();
    await playQueue(['1', '2', '3'], '1', 'queue-repeat');
    expect(await waitFor('the queue to wrap', plays, { until: (list) => list.length >= 4 })).toEqual([
      '1',
      '2',
      '3',
      '1',
    ]);
  });

  it('repeats the current track in "loop"', async () => {
    await recordPlays();
    await playQueue(['1', '2', '3'], '2', 'loop');
    expect(await waitFor('the track to repeat', plays, { until: (list) => list.length >= 3 })).toEqual([
      '2',
      '2',
      '2',
    ]);
  });

  it('plays every track once per round in "shuffle"', async () => {
    await recordPlays();
    await playQueue(['1', '2', '3'], '3', 'shuffle');
    const list = await waitFor('a shuffled round', plays, { until: (entries) => entries.length >= 3 });
    expect(list[0]).toBe('3');
    expect([...list.slice(0, 3)].sort()).toEqual(['1', '2', '3']);
  });
});

describe('from the lyric window', () => {
  it('shows the playing track and skips to the next one on its command', async () => {
    await recordPlays();
    await playQueue(['1', '2', '3'], '1', 'queue-repeat');
    await waitFor('track 1 to play', plays, { until: (list) => list.length >= 1 });
    const shown = () =>
      app.execute<{ musicItem?: { id: string } | null; playerState?: number }>(
        'lyric',
        `const sync = window['@infra/app-sync-auxiliary'];
         sync.subscribeAppState(['musicItem', 'playerState']);
         return sync.getAppState();`,
      );
    await waitFor('the lyric window to show track 1', shown, {
      until: (state) => state.musicItem?.id === '1',
    });
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].sendCommand('skip-next')`);
    expect(await waitFor('track 2 to play', plays, { until: (list) => list.length >= 2 })).toEqual([
      '1',
      '2',
    ]);
    await waitFor('the lyric window to show track 2', shown, {
      until: (state) => state.musicItem?.id === '2',
    });
  });

  it('follows the playing track line by line', async () => {
    await recordPlays();
    const lyric = '[00:00.00]第一行\n[00:01.20]第二行';
    await app.execute(
      'main',
      `const [entry] = arguments;
       const player = window['player-service'];
       player.setRepeatMode('loop');
       void player.playMusicWithReplaceQueue([entry], { startItem: entry });`,
      { ...item('1'), rawLrc: lyric },
    );
    const line = () =>
      app.execute<{ lrc: string } | null>(
        'lyric',
        `const sync = window['@infra/app-sync-auxiliary'];
         sync.subscribeAppState(['currentLrc']);
         return sync.getAppState().currentLrc ?? null;`,
      );
    await waitFor('the first line', line, { until: (shown) => shown?.lrc === '第一行' });
    await waitFor('the second line', line, { until: (shown) => shown?.lrc === '第二行' });
  });
});

describe('failures', () => {
  it('an expired address is refreshed once and then plays', async () => {
    await recordPlays();
    served.length = 0;
    await playQueue(['exp'], 'exp', 'queue-repeat');
    await waitFor('the refreshed address to play', plays, { until: (list) => list.length >= 1 });
    const asked = served.filter((path) => path.startsWith('/hls/index.m3u8'));
    expect(new Set(asked)).toEqual(new Set(['/hls/index.m3u8?token=1', '/hls/index.m3u8?token=2']));
    await app.logsWritten('main');
    expect(playbackRecords('retry-refresh-source')).toHaveLength(1);
    expect((await playerState()).currentMusic?.id).toBe('exp');
  });

  it('a source that never starts falls over to the other source within the time box', async () => {
    await recordPlays();
    await app.logsWritten('main');
    const earlier = playbackRecords('track-playing').length;
    const asked = Date.now();
    await playQueue(['stall', '1'], 'stall', 'queue-repeat');
    await waitFor('the backup source to play', plays, { until: (list) => list.length >= 1 });
    expect(Date.now() - asked).toBeLessThan(12_000);
    expect((await plays())[0]).toBe('stall');
    // The record of the track that played first, which may be logged just after it started.
    const playing = (
      await waitFor('the record of the track playing', () => playbackRecords('track-playing'), {
        until: (records) => records.length > earlier,
      })
    )[earlier];
    expect(playing).toMatchObject({ hash: backupHash, alternate: true, provider: 'plugin' });
    expect(served).toContain('/track/3.mp3?via=backup');
  });
});

describe('after a restart', () => {
  it('shows the same track at its position with the same settings, and plays on from there', async () => {
    await recordPlays();
    await playQueue(['1', '2', '3'], '2', 'loop');
    await waitFor('track 2 to play', plays, { until: (list) => list.length >= 1 });
    await app.execute(
      'main',
      `const player = window['player-service'];
       player.setVolume(0.6);
       player.setSpeed(0.5);
       player.pause();`,
    );
    await waitFor('the pause', playerState, { until: (state) => state.playerState === 2 });
    // The element reports where it stopped a moment after the pause, later on a busy machine: the
    // position to compare is the one that no longer moves.
    const settled = async () => {
      const first = await playerState();
      await sleep(300);
      const second = await playerState();
      return first.progress.currentTime === second.progress.currentTime ? second : undefined;
    };
    const before = (await waitFor('the paused position to settle', settled))!;
    // The queue reaches its file 400 ms after the last change.
    await sleep(1000);
    await app.stop();
    app = await startApp({ xdg, env: { GST_PLUGIN_FEATURE_RANK: 'fakeaudiosink:MAX' } });
    await app.waitReady('main');
    const after = await playerState();
    expect(after.currentMusic?.id).toBe('2');
    expect(after.repeatMode).toBe('loop');
    expect(after.volume).toBeCloseTo(0.6);
    expect(after.speed).toBeCloseTo(0.5);
    expect(Math.abs(after.progress.currentTime - before.progress.currentTime)).toBeLessThan(0.3);
    expect(after.progress.currentTime).toBeGreaterThan(0);
    // The scripts load again from their files; the restore found the track's address meanwhile.
    await recordPlays();
    const position = after.progress.currentTime;
    await app.execute('main', "void window['player-service'].resume()");
    await waitFor('the restored track to play', plays, { until: (list) => list.length >= 1 });
    const resumed = await playerState();
    expect(resumed.currentMusic?.id).toBe('2');
    expect(resumed.progress.currentTime).toBeGreaterThanOrEqual(position - 0.3);
  });
});

describe('the full-screen player', () => {
  it('shows the playing track and its current lyric line follows the song', async () => {
    const lyric = '[00:00.00]第一行\n[00:01.20]第二行\n[00:30.00]很久以后';
    await app.execute(
      'main',
      `const [entry] = arguments;
       const player = window['player-service'];
       player.setRepeatMode('loop');
       void player.playMusicWithReplaceQueue([entry], { startItem: entry });
       window['fullscreen-player'].open();`,
      { ...item('1'), rawLrc: lyric },
    );
    const view = () =>
      app.execute<{ title: string; current: string; lines: number }>(
        'main',
        `const root = document.querySelector('.l-fullscreen-player.is-open');
         const current = root?.querySelector('.lyric-view__line.is-current');
         return {
           title: root?.querySelector('.l-fullscreen-player__title')?.textContent ?? '',
           current: current?.textContent ?? '',
           lines: root?.querySelectorAll('.lyric-view__line').length ?? 0,
         };`,
      );
    const first = await waitFor('the first line', view, {
      until: (shown) => shown.current === '第一行',
    });
    expect(first).toMatchObject({ title: '曲 1', lines: 3 });
    await waitFor('the second line', view, {
      until: (shown) => shown.current === '第二行',
    });

    // The repeat button shows the player's mode and moves it on.
    const repeat = `return document.querySelector('.l-fullscreen-player [aria-label^="单曲"], ' +
      '.l-fullscreen-player [aria-label$="播放"]')?.getAttribute('aria-label');`;
    expect(await app.execute<string>('main', repeat)).toBe('单曲循环');
    await app.execute(
      'main',
      `document.querySelector('.l-fullscreen-player [aria-label="单曲循环"]').click();`,
    );
    await waitFor('the repeat mode to move on', () => app.execute<string>('main', repeat), {
      until: (label) => label === '顺序播放',
    });

    // The font size setting applies at once and is kept for the next start.
    await app.execute(
      'main',
      `document.querySelector('.l-fullscreen-player [aria-label="歌词设置"]').click();`,
    );
    await waitFor(
      'the lyric settings',
      () =>
        app.execute<boolean>('main', `return document.querySelector('.lyric-settings__slider') !== null;`),
      { until: (shown) => shown },
    );
    await app.execute(
      'main',
      `const slider = document.querySelector('.lyric-settings__slider');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(slider, '1.3');
       slider.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    const scaled = await waitFor(
      'the font size to apply',
      () =>
        app.execute<{ stored: string | null; size: number }>(
          'main',
          `return {
             stored: localStorage.getItem('player.lyricFontScale'),
             size: parseFloat(getComputedStyle(document.querySelector('.lyric-view__line.is-current')).fontSize),
           };`,
        ),
      { until: (shown) => shown.stored === '1.3' && Math.abs(shown.size - 32 * 1.3) < 0.001 },
    );
    expect(scaled.stored).toBe('1.3');
    expect(scaled.size).toBeCloseTo(32 * 1.3, 3);

    // "More" leads to the lyric search, which starts from the track's title and artist.
    await app.execute(
      'main',
      `[...document.querySelectorAll('.lyric-settings button')].find((b) => b.textContent === '搜索并替换歌词').click();`,
    );
    const search = () =>
      app.execute<{ title: string; query: string }>(
        'main',
        `const dialog = document.querySelector('[role="dialog"].search-lyric, .search-lyric [role="dialog"], [role="dialog"]:has(.search-lyric__input)');
         return { title: dialog?.querySelector('.modal__title')?.textContent ?? '',
                  query: dialog?.querySelector('.search-lyric__input')?.value ?? '' };`,
      );
    expect(await waitFor('the lyric search', search, { until: (shown) => shown.title !== '' })).toEqual({
      title: '搜索歌词',
      query: '曲 1 e2e',
    });
    await app.execute('main', `document.querySelector('[role="dialog"] [aria-label="关闭"]').click();`);
    await waitFor('the lyric search to close', search, { until: (shown) => shown.title === '' });

    await app.execute(
      'main',
      `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`,
    );
    await waitFor('the player to close', view, { until: (shown) => shown.title === '' });
  });
});
