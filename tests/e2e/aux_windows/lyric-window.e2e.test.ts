import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  dragWithPointer,
  makeXdgDirs,
  removeFolder,
  sleep,
  startApp,
  waitFor,
  type RunningApp,
  type WindowInfo,
} from '../harness';

const xdg = makeXdgDirs();
let app: RunningApp;

async function start() {
  app = await startApp({ xdg });
  await app.waitReady('main');
  await app.waitReady('lyric');
}

beforeAll(start);

afterAll(async () => {
  await app?.stop();
  removeFolder(xdg.root);
});

const stored = (): Record<string, unknown> => {
  const file = join(xdg.data, 'UlvoPlayer', 'app-config.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>) : {};
};

const lyricWindow = (): WindowInfo | undefined => app.x11Windows().find((w) => w.title === 'Ulvo Lyric');
const mapped = () => lyricWindow()?.mapped === true;

function setConfig(key: string, value: unknown) {
  return app.execute(
    'main',
    `window['@infra/app-config'].setConfigByKey(arguments[0], arguments[1]); return true;`,
    key,
    value,
  );
}

describe('desktop lyric window', () => {
  it('stays hidden at first start and shows with the switch at the default placement', async () => {
    expect(mapped()).toBe(false);
    await setConfig('lyric.enableDesktopLyric', true);
    await waitFor('the lyric window to show', mapped);
    // Centred on the 1600 x 1000 screen, its bottom edge 72 px above the screen's bottom.
    expect(lyricWindow()).toMatchObject({ x: 400, y: 768, width: 800, height: 160 });
    expect(stored()['private.lyricWindowPosition']).toBeUndefined();
  });

  it('saves a move once the window has been still for a moment', async () => {
    const { id } = lyricWindow()!;
    // Moves within 400 ms of the host's own placing count as the host's.
    await sleep(500);
    execFileSync('xdotool', ['windowmove', '--sync', id, '120', '200']);
    await sleep(300);
    expect(stored()['private.lyricWindowPosition']).toBeUndefined();
    const saved = await waitFor('the saved position', stored, {
      until: (config) => config['private.lyricWindowPosition'] !== undefined,
    });
    expect(saved['private.lyricWindowPosition']).toEqual({ x: 120, y: 200 });
    expect(saved['private.lyricWindowSize']).toEqual({ width: 800, height: 160 });
  });

  it('lets every click through while locked and takes them again when unlocked', async () => {
    const { id } = lyricWindow()!;
    expect(app.x11InputShape(id)).not.toEqual([]);
    await setConfig('lyric.lockLyric', true);
    await waitFor('clicks to pass through', () => app.x11InputShape(id), {
      until: (rects) => rects.length === 0,
    });
    await setConfig('lyric.lockLyric', false);
    const restored = await waitFor('clicks to be taken again', () => app.x11InputShape(id), {
      until: (rects) => rects.length > 0,
    });
    expect(restored).toEqual([{ x: 0, y: 0, width: 800, height: 160 }]);
  });

  it('comes back where the user left it after a restart', async () => {
    await app.stop();
    await start();
    await waitFor('the lyric window to show', mapped);
    expect(lyricWindow()).toMatchObject({ x: 120, y: 200, width: 800, height: 160 });
  });

  it('turns the desktop lyric off when the window is asked to close', async () => {
    await app.execute(
      'main',
      `window.__lyricSwitch = [];
       window['@infra/app-config'].onConfigUpdate((patch) => {
         if ('lyric.enableDesktopLyric' in patch) window.__lyricSwitch.push(patch['lyric.enableDesktopLyric']);
       });`,
    );
    app.x11RequestClose(lyricWindow()!.id);
    await waitFor('the lyric window to hide', () => !mapped());
    await waitFor('the switch stored off', () => stored()['lyric.enableDesktopLyric'] === false);
    expect(
      await waitFor(
        'the switch in the main window',
        () => app.execute<boolean[]>('main', 'return window.__lyricSwitch'),
        { until: (l) => l.length > 0 },
      ),
    ).toEqual([false]);
    // The main window's answering sync keeps it hidden.
    await sleep(500);
    expect(mapped()).toBe(false);
    expect(stored()['private.lyricWindowPosition']).toEqual({ x: 120, y: 200 });
  });
});

describe('desktop lyric view', () => {
  const pointer = (...args: string[]) => execFileSync('xdotool', args);

  // The centre of an element of the lyric window, in screen pixels (scale 1, no frame).
  async function screenPoint(selector: string) {
    const rect = await app.execute<{ x: number; y: number; width: number; height: number }>(
      'lyric',
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height };`,
      selector,
    );
    const { x, y } = lyricWindow()!;
    return [Math.round(x + rect.x + rect.width / 2), Math.round(y + rect.y + rect.height / 2)];
  }

  it('shows the line the main window publishes, in the configured look', async () => {
    await setConfig('lyric.enableDesktopLyric', true);
    await waitFor('the lyric window to show', mapped);
    await app.execute(
      'main',
      `window['@infra/app-sync'].syncAppState({
         musicItem: { platform: 'e2e', id: '7', title: '七里香', artist: '周杰伦' },
         playerState: 1,
         currentLrc: { time: 0, lrc: '窗外的麻雀', index: 0 },
       });`,
    );
    const look = () =>
      app.execute<Record<string, string>>(
        'lyric',
        `const inner = document.querySelector('.lyric-text__inner');
         const style = getComputedStyle(inner);
         return { text: inner.textContent, size: style.fontSize, color: style.color,
                  stroke: style.webkitTextStrokeColor, strokeWidth: style.webkitTextStrokeWidth };`,
      );
    expect(await waitFor('the published line', look, { until: (l) => l.text === '窗外的麻雀' })).toEqual({
      text: '窗外的麻雀',
      size: '48px',
      color: 'rgb(255, 255, 255)',
      stroke: 'rgb(245, 197, 66)',
      strokeWidth: '1px',
    });
  });

  it('moves with the pointer dragging its text, and saves where it was dropped', async () => {
    await sleep(500);
    // Away from the screen's edges, where the window manager holds a moving window back.
    const before = lyricWindow()!;
    const [x, y] = await screenPoint('.lyric-text__inner');
    // The button stays down until the window has followed, as a user's hand would.
    const moved = await dragWithPointer(
      'the window to follow',
      [x, y],
      [x + 150, y + 200],
      5,
      lyricWindow,
      (w) => w?.x === before.x + 150 && w.y === before.y + 200,
    );
    expect(moved).toMatchObject({ x: before.x + 150, y: before.y + 200 });
    const saved = await waitFor('the dropped position', stored, {
      until: (c) => (c['private.lyricWindowPosition'] as { x: number })?.x === before.x + 150,
    });
    expect(saved['private.lyricWindowPosition']).toEqual({ x: before.x + 150, y: before.y + 200 });
  });

  it('locks from its own toolbar under the real pointer', async () => {
    const [x, y] = await screenPoint('[data-action="lock"]');
    pointer('mousemove', '--sync', String(x), String(y));
    await waitFor('the toolbar', () =>
      app.execute<boolean>('lyric', `return !!document.querySelector('.lyric-toolbar.is-visible')`),
    );
    pointer('click', '1');
    await waitFor('the lock stored', () => stored()['lyric.lockLyric'] === true);
    const { id } = lyricWindow()!;
    await waitFor('clicks to pass through', () => app.x11InputShape(id), {
      until: (rects) => rects.length === 0,
    });
    expect(await app.execute('lyric', `return !!document.querySelector('.lyric-toolbar')`)).toBe(false);
  });
  it('hides with the switch, ending the pass-through of a locked window', async () => {
    const { id } = lyricWindow()!;
    await setConfig('lyric.enableDesktopLyric', false);
    await waitFor('the lyric window to hide', () => !mapped());
    expect(app.x11InputShape(id)).toEqual([{ x: 0, y: 0, width: 800, height: 160 }]);
    expect(stored()['lyric.lockLyric']).toBe(true);
  });
});
