// What a listener does to a playing song (seek, pause, play, a speed change, a one-track queue
// coming round again) never stops it: WebKitGTK may answer those with "waiting" and no "playing"
// after it, and the song plays on. Checked past the player's 12 s start window, with the player
// bar's button and the desktop's media controls (playerctl on the test's session bus).
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTone, serveBytes, waitFor, type RunningApp } from '../harness';
import { playerctl, playerView, startScriptedSource, type ScriptedSource } from './scripted-source';

const LONG_SECONDS = 60;
const SHORT_SECONDS = 6;
// Longer than the player's start window (12 s): a song that only looked playing would stop by then.
const WATCH_SECONDS = 15;

let setup: ScriptedSource | undefined;
let app: RunningApp;
let longPath: string;
let shortPath: string;
const bodies = new Map<string, Buffer>();

const SOURCE = `/*!
 * @name 远程源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => Promise.resolve(BASE + '/' + info.musicInfo.songmid + '.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '远程源', type: 'music', actions: ['musicUrl'] } } });`;

const PLAYING = 1;
const bar = (selector: string) => `document.querySelector('.l-player-bar ${selector}')`;
const player = () => playerView(app);
const button = () =>
  app.execute<{ label: string | null; spinning: boolean }>(
    'main',
    `const button = ${bar('.l-player-bar__play')};
     return { label: button.getAttribute('aria-label'), spinning: button.querySelector('.l-player-bar__spin') !== null };`,
  );
const toasts = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('.toast__title')].map((node) => node.textContent);`,
  );

function localItem(id: string, path: string, seconds: number) {
  return { platform: '本地', id, title: `本地 ${id}`, artist: '测试', localPath: path, duration: seconds };
}
function remoteItem(id: string, seconds: number) {
  return { platform: 'kw', id, title: `远程 ${id}`, artist: '测试', duration: seconds };
}

async function playAlone(item: Record<string, unknown>, repeatMode: string) {
  await app.execute(
    'main',
    `const [item, mode] = arguments;
     window['player-service'].setRepeatMode(mode);
     window['player-service'].setSpeed(1);
     void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });`,
    item,
    repeatMode,
  );
  await startedByTheUser(item.id as string);
}

/**
 * Waits for the song to play. The first song of a fresh app can take longer than the player's
 * start window on a loaded machine (the web view loads its media framework then): the player
 * stops it with a message, and the user presses play again.
 */
async function startedByTheUser(id: string) {
  await waitFor(
    'the song to play',
    async () => {
      const state = await player();
      if (state.currentMusic?.id === id && state.playerState === 2) {
        await app.execute('main', `${bar('.l-player-bar__play')}.click();`);
      }
      return state;
    },
    {
      until: (state) => state.currentMusic?.id === id && state.playerState === PLAYING,
      timeoutMs: 90_000,
      intervalMs: 1000,
    },
  );
}

/** A user's click on the progress bar at a fraction of its width. */
async function clickSeekBar(fraction: number) {
  await app.execute(
    'main',
    `const seek = ${bar('.l-player-bar__seek')};
     const box = seek.getBoundingClientRect();
     const at = (type) => new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1,
       clientX: box.left + box.width * arguments[0], clientY: box.top + box.height / 2 });
     seek.dispatchEvent(at('pointerdown'));
     seek.dispatchEvent(at('pointerup'));`,
    fraction,
  );
}

/**
 * Follows the song for `WATCH_SECONDS` of the wall clock (by its own clock, at its speed) and then
 * checks what the listener sees: the song still current and moving, the bar's button a plain
 * pause button, the desktop told "Playing", and no time-out message.
 */
async function expectStillPlaying(id: string, trackSeconds: number) {
  const startedAt = Date.now();
  let previous = (await player()).progress.currentTime;
  let played = 0;
  await waitFor(
    `the song to play on for ${WATCH_SECONDS} s`,
    async () => {
      const state = await player();
      expect(state.currentMusic?.id).toBe(id);
      const now = state.progress.currentTime;
      // A song that comes round again starts from 0: count what it played before and after.
      played += now >= previous ? now - previous : now + Math.max(0, trackSeconds - previous);
      previous = now;
      return (
        played / Math.max(state.speed, 1) >= WATCH_SECONDS && Date.now() - startedAt >= WATCH_SECONDS * 1000
      );
    },
    { timeoutMs: 90_000, intervalMs: 250 },
  );
  await waitFor('the bar to show a playing song', button, {
    until: (shown) => shown.label === '暂停' && !shown.spinning,
  });
  await waitFor('the desktop to say "Playing"', () => playerctl('status'), {
    until: (status) => status === 'Playing',
  });
  expect((await player()).playerState).toBe(PLAYING);
  expect(await toasts()).not.toContain('音源加载超时，已停止播放，请重试或更换音源');
}

beforeAll(async () => {
  setup = await startScriptedSource({
    name: 'keeps-playing',
    script: SOURCE,
    prepare: (folder) => {
      longPath = makeTone(folder, 'long', LONG_SECONDS, { hz: 440 });
      shortPath = makeTone(folder, 'short', SHORT_SECONDS, { hz: 550 });
      bodies.set('/long.mp3', readFileSync(longPath));
      bodies.set('/short.mp3', readFileSync(shortPath));
    },
    serve: (request, response) => {
      const body = bodies.get(new URL(request.url ?? '/', 'http://x').pathname);
      if (!body) return void response.writeHead(404).end();
      serveBytes(request, response, body);
    },
  });
  app = setup.app;
});

afterAll(() => setup?.stop());

describe('a song the listener handles keeps playing', () => {
  it.each([
    ['a local file', () => localItem('long', longPath, LONG_SECONDS)],
    ['a relayed stream', () => remoteItem('long', LONG_SECONDS)],
  ])('seek, pause, play and a speed change on %s', async (_name, makeItem) => {
    const item = makeItem();
    await playAlone(item, 'queue-repeat');
    await app.execute('main', "window['player-service'].setSpeed(1);");

    await clickSeekBar(0.3);
    await waitFor('the seek', player, {
      until: (state) => state.progress.currentTime >= 16 && state.progress.currentTime < 24,
    });
    await app.execute('main', `${bar('.l-player-bar__play')}.click();`);
    await waitFor('the pause', player, { until: (state) => state.playerState === 2 });
    await app.execute('main', `${bar('.l-player-bar__play')}.click();`);
    await waitFor('the song to go on', player, {
      until: (state) => state.playerState !== 2 && state.playerState !== 0,
    });
    await app.execute('main', "window['player-service'].setSpeed(1.5);");
    await waitFor('the new speed', player, { until: (state) => state.speed === 1.5 });

    await expectStillPlaying('long', LONG_SECONDS);
    await app.execute('main', "window['player-service'].setSpeed(1);");
  });

  it.each([
    ['"loop"', 'loop', () => localItem('short', shortPath, SHORT_SECONDS)],
    ['"queue-repeat"', 'queue-repeat', () => remoteItem('short', SHORT_SECONDS)],
  ])(
    'a one-track queue in %s comes round again and again, also after a seek',
    async (_name, mode, makeItem) => {
      const item = makeItem();
      await playAlone(item, mode);
      await clickSeekBar(0.7);
      await expectStillPlaying('short', SHORT_SECONDS);
    },
  );
});
