import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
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

// The stores beside the settings: each damaged file is kept aside without being read whole, the
// app starts as usual and the user hears what was reset and where the old file is.
describe('damaged stores of sheets, downloads, song details, plugins and the local library', () => {
  let app: RunningApp;
  const GIB = 1024 * 1024 * 1024;
  const truncatedMeta = '{"abc":{"order":1,"enab';

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    const folder = join(xdg.data, 'UlvoPlayer');
    const data = join(folder, 'ulvo-player-data');
    mkdirSync(data, { recursive: true });
    // Sparse: no disk is used, and nothing may read them whole.
    execFileSync('truncate', ['-s', String(2 * GIB), join(data, 'music-sheet.json')]);
    execFileSync('truncate', ['-s', String(64 * 1024 * 1024), join(data, 'media-meta.json')]);
    writeFileSync(join(data, 'download-tasks.json'), '[{"id":"keep"}]');
    writeFileSync(join(folder, '.plugin-meta.json'), truncatedMeta);
    execFileSync('truncate', ['-s', String(2 * GIB), join(data, 'local-music.json')]);
    app = await startApp({ xdg });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  const kept = (name: string) => {
    const folder = join(app.xdg.data, 'UlvoPlayer', name === '.plugin-meta.json' ? '' : 'ulvo-player-data');
    return readdirSync(folder)
      .filter((entry) => entry.startsWith(`${name}.corrupt-`))
      .map((entry) => join(folder, entry));
  };

  it('starts on the start page, keeps each file aside and says where', async () => {
    await startPageShown(app);
    const expected: Array<[string, string]> = [
      ['music-sheet.json', '歌单文件无法读取'],
      ['media-meta.json', '歌曲信息文件无法读取'],
      ['download-tasks.json', '下载任务文件无法读取'],
      ['.plugin-meta.json', '插件信息文件无法读取'],
    ];
    // Several damaged stores at once are told in one notice, so that none is pushed out.
    const texts = await waitFor('a notice for each store', () => toastTexts(app), {
      until: (list) => expected.every(([, title]) => list.some((text) => text.includes(title))),
    });
    expect(texts.filter((text) => text.includes('文件无法读取'))).toHaveLength(1);
    for (const [name, title] of expected) {
      const paths = kept(name);
      expect(paths, name).toHaveLength(1);
      expect(
        texts.find((text) => text.includes(title)),
        name,
      ).toContain(paths[0]);
    }
    expect(statSync(kept('music-sheet.json')[0]).size).toBe(2 * GIB);
    expect(readFileSync(kept('download-tasks.json')[0], 'utf8')).toBe('[{"id":"keep"}]');
    expect(readFileSync(kept('.plugin-meta.json')[0], 'utf8')).toBe(truncatedMeta);
  });

  it('saves a new sheet over none of them', async () => {
    const saved = await app.run<boolean>(
      'main',
      `answer((async () => {
         await window['@infra/music-sheet'].createSheet({ title: '新歌单' });
         await window.__ulvoBeforeQuit();
         return true;
       })());`,
    );
    expect(saved).toBe(true);
    const file = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
    expect(readFileSync(file, 'utf8')).toContain('新歌单');
  });

  it('opens 本地音乐 with a 2 GB library file, moves it aside unread and says so', async () => {
    for (let open = (await toastTexts(app)).length; open > 0; open -= 1)
      await app.click('main', '.toast__close');
    await app.execute('main', `location.hash = '#/local-music'; return true;`);
    const texts = await waitFor('the library notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('本地音乐文件无法读取')),
    });
    const paths = kept('local-music.json');
    expect(paths).toHaveLength(1);
    expect(statSync(paths[0]).size).toBe(2 * GIB);
    expect(texts.find((text) => text.includes('本地音乐文件无法读取'))).toContain(paths[0]);
    await app.waitForPage(
      'main',
      `return location.hash === '#/local-music' && document.querySelector('.p-route-error') === null;`,
    );
    // The window still answers: the next setting is saved.
    expect((await app.invoke('main', 'app_config_set', { config: { 'e2e.after-library': 1 } })).ok).toBe(
      true,
    );
  });
});

describe('a setting far too long to use, a damaged secrets file and a sheet file that is not all UTF-8', () => {
  let app: RunningApp;
  const damagedSecrets = '{"network.proxy.password":"hun';
  const sheetRecord = (title: string) =>
    `{"id":"mine","title":"${title}","artwork":null,"description":null,"type":"user","folderPath":null,` +
    `"sortOrder":3,"createdAt":1,"updatedAt":1}`;
  const [before, after] = `{"sheets":[${sheetRecord('坏@字')}],"relations":[],"items":{},"starred":[]}`.split(
    '@',
  );
  // A byte that is no UTF-8 in the middle of a sheet's name.
  const sheetBytes = Buffer.concat([Buffer.from(before), Buffer.from([0xff]), Buffer.from(after)]);

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    const folder = join(xdg.data, 'UlvoPlayer');
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      join(folder, 'app-config.json'),
      JSON.stringify({ 'customize.brandName': 'x'.repeat(10_000_000), 'normal.closeBehavior': 'quit' }),
    );
    writeFileSync(join(folder, 'secrets.json'), damagedSecrets, { mode: 0o600 });
    mkdirSync(join(folder, 'ulvo-player-data'));
    writeFileSync(join(folder, 'ulvo-player-data', 'music-sheet.json'), sheetBytes);
    app = await startApp({ xdg });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('starts with the default brand, keeps the other settings and tells of both', async () => {
    await startPageShown(app);
    const brand = await app.execute<string>(
      'main',
      `return document.querySelector('.l-sidebar__brand-text')?.textContent ?? '';`,
    );
    expect(brand.length).toBeLessThan(100);
    const synced = await app.invoke('main', 'app_config_sync');
    expect((synced.value as Record<string, unknown>)['normal.closeBehavior']).toBe('quit');
    const texts = await waitFor('both notices', () => toastTexts(app), {
      until: (list) =>
        list.some((text) => text.includes('customize.brandName')) &&
        list.some((text) => text.includes('密码文件已损坏')),
    });
    const folder = join(app.xdg.data, 'UlvoPlayer');
    const keptSecrets = readdirSync(folder).filter((name) => name.startsWith('secrets.json.corrupt-'));
    expect(keptSecrets).toHaveLength(1);
    expect(readFileSync(join(folder, keptSecrets[0]), 'utf8')).toBe(damagedSecrets);
    expect(texts.find((text) => text.includes('密码文件已损坏'))).toContain(join(folder, keptSecrets[0]));
    // The long value is left out of the file from the next save on; the file as it was is kept.
    const keptSettings = readdirSync(folder).filter((name) => name.startsWith('app-config.json.too-long-'));
    expect(keptSettings).toHaveLength(1);
    expect(statSync(join(folder, keptSettings[0])).size).toBeGreaterThan(10_000_000);
    expect(texts.find((text) => text.includes('customize.brandName'))).toContain(
      join(folder, keptSettings[0]),
    );
  });

  it('reads the sheet with a replacement character after keeping the bytes as they were', async () => {
    const titles = await app.run<string[]>(
      'main',
      `answer(window['@infra/music-sheet'].getAllSheets().then((sheets) => sheets.map((s) => s.title)));`,
    );
    expect(titles).toContain('坏\ufffd字');
    const data = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data');
    const kept = readdirSync(data).filter((name) => name.startsWith('music-sheet.json.corrupt-'));
    expect(kept).toHaveLength(1);
    expect(readFileSync(join(data, kept[0]))).toEqual(sheetBytes);
    const texts = await waitFor('the repair notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单文件中有无法识别的文字')),
    });
    expect(texts.find((text) => text.includes('歌单文件中有无法识别的文字'))).toContain(join(data, kept[0]));
  });
});

// Valid JSON of another shape is as unusable as broken JSON: read as it was, the library would be
// empty and the next save would write over the user's sheets.
describe('a sheet file whose members are of the wrong kind', () => {
  let app: RunningApp;
  const keep = {
    id: 'keep',
    title: 'Keep',
    artwork: null,
    description: null,
    type: 'user',
    folderPath: null,
    sortOrder: 0,
    createdAt: 1,
    updatedAt: 1,
  };
  const text = JSON.stringify({ sheets: { keep }, relations: [], items: {}, starred: [] });
  const data = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data');

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    mkdirSync(join(xdg.data, 'UlvoPlayer', 'ulvo-player-data'), { recursive: true });
    writeFileSync(join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json'), text);
    app = await startApp({ xdg });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('keeps the file aside, says where, and saves the next change beside it', async () => {
    await startPageShown(app);
    const texts = await waitFor('the reset notice', () => toastTexts(app), {
      until: (list) => list.some((entry) => entry.includes('歌单文件无法读取')),
    });
    const kept = readdirSync(data()).filter((name) => name.startsWith('music-sheet.json.corrupt-'));
    expect(kept).toHaveLength(1);
    expect(texts.find((entry) => entry.includes('歌单文件无法读取'))).toContain(join(data(), kept[0]));
    await app.run(
      'main',
      `answer(window['@infra/music-sheet'].createSheet({ title: '新歌单' }).then(() => window.__ulvoBeforeQuit()));`,
    );
    expect(readFileSync(join(data(), 'music-sheet.json'), 'utf8')).toContain('新歌单');
    expect(readFileSync(join(data(), kept[0]), 'utf8')).toBe(text);
  });
});

describe('a settings file with one byte that is not UTF-8', () => {
  let app: RunningApp;
  const [before, after] = JSON.stringify({
    'customize.brandName': 'A@B',
    'normal.closeBehavior': 'quit',
  }).split('@');
  const bytes = Buffer.concat([Buffer.from(before), Buffer.from([0x80]), Buffer.from(after)]);

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
    writeFileSync(join(xdg.data, 'UlvoPlayer', 'app-config.json'), bytes);
    app = await startApp({ xdg });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('keeps every setting, shows the byte as U+FFFD and says where the file as it was is', async () => {
    await startPageShown(app);
    const brand = await app.waitForPage<string>(
      'main',
      `return document.querySelector('.l-sidebar__brand-text')?.textContent;`,
    );
    expect(brand).toBe('A\ufffdB');
    const synced = await app.invoke('main', 'app_config_sync');
    expect((synced.value as Record<string, unknown>)['normal.closeBehavior']).toBe('quit');
    const folder = join(app.xdg.data, 'UlvoPlayer');
    const texts = await waitFor('the repair notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('设置文件中有无法识别的文字')),
    });
    expect(texts.some((text) => text.includes('所有设置已恢复为默认值'))).toBe(false);
    const kept = readdirSync(folder).filter((name) => name.startsWith('app-config.json.corrupt-'));
    expect(kept).toHaveLength(1);
    expect(readFileSync(join(folder, kept[0]))).toEqual(bytes);
    expect(texts.find((text) => text.includes('设置文件中有无法识别的文字'))).toContain(
      join(folder, kept[0]),
    );
  });
});
