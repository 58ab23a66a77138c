import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { sleep, startApp, waitFor, type RunningApp } from '../harness';

// GTK counts in logical pixels at scale 2 here; the saved position and the X window are physical.
let app: RunningApp;

beforeAll(async () => {
  app = await startApp({ env: { GDK_SCALE: '2' } });
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
});

const lyricWindow = () => app.x11Windows().find((w) => w.title === 'Ulvo Lyric');
const stored = (): Record<string, unknown> => {
  const file = join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>) : {};
};

it('places and saves the window in physical pixels at scale 2', async () => {
  await app.execute('main', `window['@infra/app-config'].setConfigByKey('lyric.enableDesktopLyric', true)`);
  // The window manager may draw the new window once before it takes up the requested position.
  const shown = await waitFor('the lyric window at its place', lyricWindow, {
    until: (w) => w?.mapped === true && w.y === 536,
  });
  // 800 x 160 logical on a 1600 x 1000 screen, 72 logical pixels above its bottom.
  expect(shown).toMatchObject({ x: 0, y: 536, width: 1600, height: 320 });

  await sleep(500);
  execFileSync('xdotool', ['windowmove', '--sync', shown!.id, '100', '200']);
  const saved = await waitFor('the saved position', stored, {
    until: (c) => c['private.lyricWindowPosition'] !== undefined,
  });
  expect(saved['private.lyricWindowPosition']).toEqual({ x: 100, y: 200 });
  expect(saved['private.lyricWindowSize']).toEqual({ width: 800, height: 160 });
});
