import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, listenLocally, makeTone, serveBytes, startApp } from '../harness';

// The player bar drives the real player: a source script installed through the plugin manager hands
// out the address of a tone served here. Nothing in the frame lists songs yet, so the track is
// started through the player service; everything after that goes through the bar.

const artifacts = join(process.cwd(), 'tests', 'e2e', 'artifacts');
const TRACK_SECONDS = 75;
let folder: string;
let server: Server;
let base: string;
let app: RunningApp;

const SCRIPT = (address: string) => `/*!
 * @name 测试源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) =>
  info.type === 'flac24bit' ? Promise.reject(new Error('no such quality')) : Promise.resolve(${JSON.stringify(address)}));
send(EVENT_NAMES.inited, { sources: { kw: { name: '测试源', type: 'music', actions: ['musicUrl'] } } });`;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-player-bar-'));
  const body = readFileSync(makeTone(folder, 'tone', TRACK_SECONDS, { kbps: 64 }));
  server = createServer((request, response) => serveBytes(request, response, body));
  base = await listenLocally(server);

  app = await startApp({ env: {} });
  await app.waitReady('main');
  // The fixture server is on loopback, which scripts reach only when the user allows it.
  await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } });
  const installed = await app.installScript(SCRIPT(`${base}/tone.mp3`));
  expect(installed).toEqual({ success: true });
});

afterAll(async () => {
  await app?.stop();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const mainWindow = () => {
  const found = app.x11Windows().find((window) => window.title === 'UlvoPlayer' && window.mapped);
  if (!found) throw new Error('no main window');
  return found;
};

const bar = (selector: string) => `document.querySelector('.l-player-bar ${selector}')`;
const state = () =>
  app.execute<{ playerState: number; volume: number }>('main', "return window['player-service'].getState()");

describe('player bar', () => {
  it('shows the playing track and its time', async () => {
    await app.execute(
      'main',
      `const item = { platform: 'kw', id: 'tone', title: '四四零赫兹', artist: '测试歌手', duration: ${TRACK_SECONDS} };
       void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });`,
    );
    await app.waitForPage('main', `return ${bar('.l-player-bar__title')}?.textContent === '四四零赫兹';`);
    await app.waitForPage('main', `return ${bar('[aria-label="暂停"]')} !== null;`);
    await app.waitForPage(
      'main',
      `return /^0:0[1-9] \\/ 1:15$/.test(${bar('.l-player-bar__time')}.textContent);`,
    );
    expect(await app.execute('main', `return ${bar('.l-player-bar__artist')}.textContent;`)).toBe(
      ' · 测试歌手',
    );
  });

  it('saves a screenshot of the main window with the playing track', async () => {
    const png = await app.screenshot('main');
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'main-window-playing.png'), png);
  });

  it('opens the quality popover on hover and warns when the source lacks the quality', async () => {
    const window = mainWindow();
    const centre = await app.execute<{ x: number; y: number }>(
      'main',
      `const box = ${bar('.l-player-bar__quality')}.getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    );
    execFileSync('xdotool', [
      'mousemove',
      '--sync',
      String(window.x + centre.x),
      String(window.y + centre.y),
    ]);
    await app.waitForPage(
      'main',
      `return document.querySelectorAll('.l-player-bar__quality-option').length === 4;`,
    );
    await app.execute(
      'main',
      `[...document.querySelectorAll('.l-player-bar__quality-option')].find((node) => node.textContent === '超高音质').click();`,
    );
    await app.waitForPage(
      'main',
      `return document.querySelector('.toast__title')?.textContent === '暂无此音质歌曲';`,
    );
    const config = await app.invoke('main', 'app_config_sync');
    expect((config.value as Record<string, unknown>)['playMusic.defaultQuality']).not.toBe('super');
    execFileSync('xdotool', ['mousemove', '--sync', String(window.x + 5), String(window.y + 300)]);
  });

  it('pauses, mutes and seeks from the bar', async () => {
    await app.execute('main', `${bar('[aria-label="静音"]')}.click();`);
    await app.waitForPage('main', `return window['player-service'].getState().volume === 0;`);
    await app.execute('main', `${bar('[aria-label="取消静音"]')}.click();`);
    await app.waitForPage('main', `return window['player-service'].getState().volume === 1;`);

    await app.execute(
      'main',
      `const seek = ${bar('.l-player-bar__seek')};
       const box = seek.getBoundingClientRect();
       const at = (type) => new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1,
         clientX: box.left + box.width * 0.6, clientY: box.top + box.height / 2 });
       seek.dispatchEvent(at('pointerdown'));
       seek.dispatchEvent(at('pointerup'));`,
    );
    await app.waitForPage(
      'main',
      `const t = window['player-service'].getState().progress.currentTime; return t > 40 && t < 50;`,
    );

    // After a seek the player may still report buffering ("点击暂停"): the same button pauses.
    await app.execute('main', `${bar('.l-player-bar__play')}.click();`);
    await app.waitForPage('main', `return window['player-service'].getState().playerState === 2;`);
    expect((await state()).playerState).toBe(2);
    await app.waitForPage('main', `return ${bar('[aria-label="播放"]')} !== null;`);
  });
});
