import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, sleep, startApp, waitFor } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
  await app.waitReady('minimode');
});

afterAll(async () => {
  await app?.stop();
});

const lyricState = () =>
  app.execute<Record<string, unknown>>('lyric', `return window['@infra/app-sync-auxiliary'].getAppState()`);

describe('window-to-window sync', () => {
  it('installs the main face in the main window and the auxiliary face elsewhere', async () => {
    const faces = `return [!!window['@infra/app-sync'], !!window['@infra/app-sync-auxiliary']]`;
    expect(await app.execute('main', faces)).toEqual([true, false]);
    expect(await app.execute('lyric', faces)).toEqual([false, true]);
    expect(await app.execute('minimode', faces)).toEqual([false, true]);
  });

  it('answers the windows that ask with the current snapshot, then follows publications', async () => {
    // The main window's player publishes from start-up: a window that asks gets its empty state.
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].subscribeAppState(['musicItem'])`);
    await app.execute('minimode', `window['@infra/app-sync-auxiliary'].subscribeAppState(['musicItem'])`);
    const initial = await waitFor('the first snapshot', lyricState, {
      until: (state) => 'musicItem' in state,
    });
    expect(initial).toMatchObject({ musicItem: null, playerState: 0 });
    await app.execute(
      'main',
      `window['@infra/app-sync'].setSnapshotProvider(() => ({
         musicItem: { platform: 'e2e', id: '1', title: '晴天' },
         playerState: 1,
         currentLrc: { time: 1, lrc: '第一行', index: 0 },
         isFavorite: false,
       }));`,
    );
    // A key the windows do not hold yet makes them ask again.
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].subscribeAppState(['e2e-key'])`);
    await app.execute('minimode', `window['@infra/app-sync-auxiliary'].subscribeAppState(['e2e-key'])`);
    const snapshot = await waitFor('the provided snapshot', lyricState, {
      until: (state) => state.musicItem !== null,
    });
    expect(snapshot).toMatchObject({ playerState: 1, currentLrc: { lrc: '第一行' } });
    const mini = await app.execute<Record<string, unknown>>(
      'minimode',
      `return window['@infra/app-sync-auxiliary'].getAppState()`,
    );
    expect(mini).toMatchObject({ musicItem: { title: '晴天' }, isFavorite: false });

    await app.execute(
      'main',
      `window['@infra/app-sync'].syncAppState({ currentLrc: { time: 3, lrc: '第二行', index: 1 } })`,
    );
    const next = await waitFor('the next line', lyricState, {
      until: (state) => (state.currentLrc as { index: number }).index === 1,
    });
    expect(next.currentLrc).toEqual({ time: 3, lrc: '第二行', index: 1 });
  });

  it('carries a command from the lyric window to the main window exactly once', async () => {
    await app.execute(
      'main',
      `window.__skips = [];
       window['@infra/app-sync'].onCommand('e2e-skip', (data, from) => window.__skips.push([data, from]));`,
    );
    await app.execute(
      'lyric',
      `window.__own = 0;
       window['@infra/app-sync-auxiliary'].onCommand('e2e-skip', () => window.__own++);`,
    );
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].sendCommand('e2e-skip')`);
    const skips = await waitFor(
      'the command in the main window',
      () => app.execute<unknown[]>('main', 'return window.__skips'),
      { until: (list) => list.length > 0 },
    );
    // A second delivery would come as quickly as the first.
    await sleep(300);
    expect(await app.execute('main', 'return window.__skips')).toEqual([[null, 'lyric']]);
    expect(skips).toHaveLength(1);
    expect(await app.execute('lyric', 'return window.__own')).toBe(0);
  });

  it('opens a page and the full-screen player of the main window for another window', async () => {
    await app.execute('minimode', `window['@infra/app-sync-auxiliary'].sendCommand('navigate', 'setting')`);
    await app.waitForPage('main', `return location.hash === '#/setting';`);
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].sendCommand('open-music-detail')`);
    await app.waitForPage('main', `return !!document.querySelector('.l-fullscreen-player.is-open');`);
  });

  it('lets the lyric window switch the desktop lyric through the main window', async () => {
    const enabled = async () =>
      ((await app.invoke('lyric', 'app_config_sync')).value as Record<string, unknown> | null)?.[
        'lyric.enableDesktopLyric'
      ];
    const before = (await enabled()) === true;
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].sendCommand('toggle-desktop-lyric')`);
    expect(await waitFor('the switched setting', enabled, { until: (value) => value === !before })).toBe(
      !before,
    );
  });
});
