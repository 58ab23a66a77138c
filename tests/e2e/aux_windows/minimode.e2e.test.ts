import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { listenLocally, makeTone, serveBytes, sleep, startApp, waitFor, type RunningApp } from '../harness';

// The mini-mode card and the keyboard shortcuts both drive the real player in the main window: a
// source script installed through the plugin manager hands out the address of a tone served here.

let folder: string;
let server: Server;
let app: RunningApp;

const SCRIPT = (address: string) => `/*!
 * @name 测试源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve(${JSON.stringify(address)}));
send(EVENT_NAMES.inited, { sources: { kw: { name: '测试源', type: 'music', actions: ['musicUrl'] } } });`;

const TRACKS = ['一', '二', '三', '四', '五'].map((n, i) => ({
  platform: 'kw',
  id: `t${i}`,
  title: `第${n}首`,
  artist: '测试歌手',
  duration: 60,
}));

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-minimode-'));
  const body = readFileSync(makeTone(folder, 'tone', 60, { kbps: 64 }));
  server = createServer((request, response) => serveBytes(request, response, body));
  const base = await listenLocally(server);

  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('minimode');
  await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } });
  const installed = await app.installScript(SCRIPT(`${base}/tone.mp3`));
  expect(installed).toEqual({ success: true });
  await app.execute(
    'main',
    `const items = arguments[0];
     void window['player-service'].playMusicWithReplaceQueue(items, { startItem: items[0] });`,
    TRACKS,
  );
  await waitForPlayer((s) => s.currentMusic !== null && s.playerState === PLAYING);
});

afterAll(async () => {
  await app?.stop();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const PLAYING = 1;
const PAUSED = 2;

interface PlayerSnapshot {
  currentMusic: { id: string } | null;
  playerState: number;
}
const playerState = () => app.execute<PlayerSnapshot>('main', "return window['player-service'].getState()");
const waitForPlayer = (until: (state: PlayerSnapshot) => boolean) =>
  waitFor('the player', playerState, { until });
async function trackIndex() {
  const current = (await playerState()).currentMusic?.id;
  return TRACKS.findIndex((track) => track.id === current);
}

const windowTitled = (title: string) => app.x11Windows().find((w) => w.title === title);
const shown = (title: string) => windowTitled(title)?.mapped === true;
const activeWindow = () => Number(execFileSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).trim());
const cardText = (selector: string) =>
  app.execute<string | null>(
    'minimode',
    `return document.querySelector(arguments[0])?.textContent ?? null;`,
    selector,
  );

async function waitForCardIn() {
  await waitFor(
    'the card to show in place of the main window',
    () => shown('Ulvo Mini') && !shown('UlvoPlayer'),
  );
}

async function waitForMainBack() {
  await waitFor('the main window to come back, focused', () => {
    const main = windowTitled('UlvoPlayer');
    return !shown('Ulvo Mini') && main?.mapped === true && activeWindow() === Number(main.id);
  });
}

describe('mini mode', () => {
  it('swaps the main window for the card from the sidebar and back through 展开主窗口', async () => {
    expect(shown('Ulvo Mini')).toBe(false);
    await app.click('main', '.l-sidebar__footer-button[aria-label="迷你模式"]');
    await waitForCardIn();
    expect(windowTitled('Ulvo Mini')).toMatchObject({ width: 420, height: 120 });
    const playing = TRACKS[await trackIndex()].title;
    await waitFor('the card to show the playing track', () => cardText('.l-minimode__title'), {
      until: (title) => title === playing,
    });
    expect(await cardText('.l-minimode__subtitle')).toBe('测试歌手');

    await app.click('minimode', '[data-action="expand"][title="展开主窗口"]');
    await waitForMainBack();
  });

  it('pauses, resumes and skips the player from the card', async () => {
    await app.click('main', '.l-sidebar__footer-button[aria-label="迷你模式"]');
    await waitForCardIn();
    await app.waitForPage(
      'minimode',
      `return document.querySelector('[data-action="play-pause"]').title === '暂停';`,
    );

    await app.click('minimode', '[data-action="play-pause"]');
    await waitForPlayer((s) => s.playerState === PAUSED);
    await app.waitForPage(
      'minimode',
      `return document.querySelector('[data-action="play-pause"]').title === '播放';`,
    );
    await app.click('minimode', '[data-action="play-pause"]');
    await waitForPlayer((s) => s.playerState === PLAYING);

    const next = TRACKS[(await trackIndex()) + 1];
    await app.click('minimode', '[data-action="next"]');
    await waitForPlayer((s) => s.currentMusic?.id === next.id);
    await waitFor('the card to follow the track', () => cardText('.l-minimode__title'), {
      until: (title) => title === next.title,
    });
  });

  it('brings the main window back when the card is closed by the window manager', async () => {
    const card = windowTitled('Ulvo Mini');
    expect(card?.mapped).toBe(true);
    app.x11RequestClose(card!.id);
    await waitForMainBack();
    // The card survives the close: the sidebar still reaches it.
    await app.click('main', '.l-sidebar__footer-button[aria-label="迷你模式"]');
    await waitForCardIn();
    await app.click('minimode', '.l-minimode__artwork');
    await waitForMainBack();
  });
});

describe('in-app shortcuts', () => {
  const key = (...keys: string[]) => execFileSync('xdotool', ['key', '--clearmodifiers', ...keys]);

  beforeAll(async () => {
    // The recorded bindings reach the main window as a configuration update, the way the settings
    // page stores them; the shortcut manager has re-applied them once that update has arrived.
    await app.execute(
      'main',
      `window.__shortcutsStored = false;
       window['@infra/app-config'].onConfigUpdate((patch) => {
         if ('shortCut.shortcuts' in patch) window.__shortcutsStored = true;
       });
       window['@infra/app-config'].setConfigByKey('shortCut.shortcuts', {
         'skip-next': { local: ['N'] },
         'toggle-minimode': { local: ['CmdOrCtrl', 'Shift', 'M'] },
       });`,
    );
    await app.waitForPage('main', 'return window.__shortcutsStored;');
    const main = windowTitled('UlvoPlayer')!;
    execFileSync('xdotool', ['windowactivate', '--sync', main.id]);
    await waitFor('the main window to have the focus', () => activeWindow() === Number(main.id));
    await app.execute('main', 'document.activeElement?.blur();');
  });

  it('skips a track and switches to mini mode from the keyboard', async () => {
    const next = TRACKS[(await trackIndex()) + 1];
    key('n');
    await waitForPlayer((s) => s.currentMusic?.id === next.id);

    key('ctrl+shift+m');
    await waitForCardIn();
    await app.click('minimode', '[data-action="expand"]');
    await waitForMainBack();
  });

  it('leaves the keys to the search field while it has the focus', async () => {
    // Paused, the track stays the current one unless a key skips it: a playing track that fails
    // on a loaded machine moves on to the next by itself.
    await waitForPlayer((s) => s.playerState === PLAYING);
    await app.execute('main', "window['player-service'].pause();");
    await waitForPlayer((s) => s.playerState === PAUSED);
    const before = (await playerState()).currentMusic!.id;
    await app.click('main', '.l-topbar__search-input');
    await app.waitForPage(
      'main',
      `return document.activeElement?.classList.contains('l-topbar__search-input');`,
    );
    key('n');
    key('ctrl+shift+m');
    await app.waitForPage('main', `return document.activeElement.value === 'n';`);
    // Nothing may follow the keys: give a late reaction the time it would take.
    await sleep(1500);
    expect((await playerState()).currentMusic?.id).toBe(before);
    expect(shown('Ulvo Mini')).toBe(false);
    expect(shown('UlvoPlayer')).toBe(true);
  });
});
