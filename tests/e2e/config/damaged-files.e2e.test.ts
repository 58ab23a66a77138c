import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeXdgDirs, startApp, waitFor, type RunningApp } from '../harness';

// The app's own files as a crash, a broken disk or a clumsy hand leave them: the app starts, every
// page it opens has a way back, and the user is told when the settings were reset.

const startPageShown = (app: RunningApp) =>
  app.waitForPage(
    'main',
    `return location.hash === '#/local-sheet/favorite' &&
       (document.querySelector('.song-table__head') !== null || document.body.textContent.includes('歌单是空的')) &&
       document.querySelector('.p-route-error') === null &&
       !document.body.textContent.includes('Unexpected Application Error');`,
  );

async function openShortcutTab(app: RunningApp): Promise<void> {
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="shortcuts"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="shortcuts"]');
  await app.waitForPage(
    'main',
    `return document.querySelectorAll('.p-setting__shortcut-item .shortcut-cell').length === 8 &&
       document.querySelector('.p-route-error') === null;`,
  );
}

const toastTexts = (app: RunningApp) =>
  app.execute<string[]>('main', `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);

describe('a configuration nested 70,000 levels deep and FIFOs in place of the log files', () => {
  let app: RunningApp;
  const deep = '{"a":' + '['.repeat(70000) + ']'.repeat(70000) + '}';

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    const folder = join(xdg.data, 'UlvoPlayer');
    mkdirSync(join(folder, 'logs'), { recursive: true });
    writeFileSync(join(folder, 'app-config.json'), deep);
    for (const name of ['playback.log', 'playback.2.log'])
      execFileSync('mkfifo', [join(folder, 'logs', name)]);
    app = await startApp({ xdg });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('starts on the start page and says where the unreadable settings were kept', async () => {
    await startPageShown(app);
    const folder = join(app.xdg.data, 'UlvoPlayer');
    const kept = readdirSync(folder).filter((name) => name.startsWith('app-config.json.corrupt-'));
    expect(kept).toHaveLength(1);
    expect(readFileSync(join(folder, kept[0]), 'utf8')).toBe(deep);
    const notice = await waitFor('the reset notice', () => toastTexts(app), {
      until: (texts) => texts.some((text) => text.includes('所有设置已恢复为默认值')),
    });
    expect(notice.find((text) => text.includes('所有设置已恢复为默认值'))).toContain(join(folder, kept[0]));
  });

  it('opens the shortcut settings once the notice is closed', async () => {
    // The notice stays until the user has read it and closes it.
    await app.click('main', '.toast__close');
    await app.waitForPage('main', `return document.querySelector('.toast') === null;`);
    await openShortcutTab(app);
  });

  it('keeps the diagnostic log going in a new file and reads it', async () => {
    const reply = await app.invoke('main', 'get_diagnostic_logs');
    expect(reply.ok).toBe(true);
    const logs = join(app.xdg.data, 'UlvoPlayer', 'logs');
    expect((reply.value as { content: string }).content).toContain('app-start');
    expect(readFileSync(join(logs, 'playback.log'), 'utf8')).toContain('app-start');
    expect(readdirSync(logs).some((name) => name.startsWith('playback.log.corrupt-'))).toBe(true);
  });
});

describe('settings of the wrong type', () => {
  let app: RunningApp;
  const proxyPassword = 'e2e-proxy-9c1d';
  const webdavPassword = 'e2e-dav-4b7e';

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
    writeFileSync(
      join(xdg.data, 'UlvoPlayer', 'app-config.json'),
      JSON.stringify({
        'normal.musicListHideColumns': { duration: true },
        'shortCut.shortcuts': { 'play/pause': { local: 'Ctrl+P' }, 'skip-next': { local: 5 } },
      }),
    );
    app = await startApp({ xdg });
    await app.waitReady('main');
    await app.waitReady('lyric');
  });
  afterAll(() => app?.stop());

  it('start on the start page and leave the shortcut settings usable', async () => {
    await startPageShown(app);
    await openShortcutTab(app);
    const file = join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
    // Nothing was reset: the user's file is still there to mend.
    expect(existsSync(file)).toBe(true);
    expect(readdirSync(join(app.xdg.data, 'UlvoPlayer')).some((name) => name.includes('.corrupt-'))).toBe(
      false,
    );
  });

  it('never hands the stored passwords to the lyric window', async () => {
    const listen = `window.__configUpdates = [];
      window.__ULVO_SHELL__.listen('app-config-update', (payload) => window.__configUpdates.push(payload));
      return true;`;
    await app.execute('main', listen);
    await app.execute('lyric', listen);
    const set = await app.invoke('main', 'app_config_set', {
      config: {
        'network.proxy.password': proxyPassword,
        'backup.webdav.password': webdavPassword,
        'e2e.marker': 1,
      },
    });
    expect(set.ok).toBe(true);
    const patches = (label: string) =>
      app.execute<Array<{ patch: Record<string, unknown> }>>(label, 'return window.__configUpdates;');
    const inMain = await waitFor('the main window to hear the change', () => patches('main'), {
      until: (list) => list.length > 0,
    });
    expect(inMain[0].patch['network.proxy.password']).toBe(proxyPassword);
    const inLyric = await waitFor('the lyric window to hear the change', () => patches('lyric'), {
      until: (list) => list.length > 0,
    });
    expect(inLyric[0].patch).toEqual({ 'e2e.marker': 1 });

    for (const label of ['lyric', 'minimode']) {
      const synced = await app.invoke(label, 'app_config_sync');
      expect(synced.ok).toBe(true);
      expect(JSON.stringify(synced.value)).not.toContain(proxyPassword);
      expect(JSON.stringify(synced.value)).not.toContain(webdavPassword);
    }
    const own = await app.invoke('main', 'app_config_sync');
    expect((own.value as Record<string, unknown>)['network.proxy.password']).toBe(proxyPassword);
  });
});
