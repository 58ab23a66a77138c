import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { binary, isAlive, makeXdgDirs, startApp, waitFor, type RunningApp } from '../harness';

// Saves the disk refuses: a read-only mount, a full file system, a file-size limit. The user hears
// at once that changes cannot be saved, why and where; what was saved before stays; later changes
// try again; and quitting while changes are still unsaved says so.
//
// The data folder is a small tmpfs mounted in a mount namespace of the app's own (the test runs as
// root, as CI does); the test reaches it through the app's /proc entry and changes it with nsenter.

const wrappers = mkdtempSync(join(tmpdir(), 'ulvo-e2e-wrap-'));
afterAll(() => rmSync(wrappers, { recursive: true, force: true }));

function wrapper(name: string, body: string): string {
  const path = join(wrappers, name);
  writeFileSync(path, `#!/bin/sh\n${body}\n`);
  chmodSync(path, 0o755);
  return path;
}

const toastTexts = (app: RunningApp) =>
  app.execute<string[]>('main', `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);

const createSheet = (app: RunningApp, title: string) =>
  app.run('main', `answer(window['@infra/music-sheet'].createSheet({ title: ${JSON.stringify(title)} }));`);

// Mounting needs root, as CI has; elsewhere the case cannot be set up.
const asRoot = process.getuid?.() === 0;

describe.skipIf(!asRoot)('a data folder on a mount that turns read-only and then fills up', () => {
  let app: RunningApp;
  let pid: number;
  let data: string;
  const sheetFile = () => join(data, 'music-sheet.json');
  // The file as the app's namespace sees it.
  const stored = () => readFileSync(`/proc/${pid}/root${sheetFile()}`, 'utf8');
  const inNamespace = (...command: string[]) =>
    execFileSync('nsenter', ['-t', String(pid), '-m', ...command]);

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    data = join(xdg.data, 'UlvoPlayer', 'ulvo-player-data');
    mkdirSync(data, { recursive: true });
    const program = wrapper(
      'private-data-mount',
      `exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=256k,mode=0700 tmpfs "$ULVO_E2E_MOUNT" && exec "$0" "$@"' ${binary} "$@"`,
    );
    app = await startApp({ xdg, binary: program, env: { ULVO_E2E_MOUNT: data } });
    await app.waitReady('main');
    pid = app.pid();
  });
  afterAll(() => app?.stop());

  it('saves as usual while the disk takes the writes', async () => {
    await createSheet(app, 'Keep');
    await waitFor('the sheet saved', () => stored().includes('Keep'));
  });

  it('says at once that a change cannot be saved, why and where, and keeps the saved file', async () => {
    inNamespace('mount', '-o', 'remount,ro', data);
    await createSheet(app, 'New');
    const texts = await waitFor('the save failure notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单的更改无法保存')),
    });
    const notice = texts.find((text) => text.includes('歌单的更改无法保存'))!;
    expect(notice).toContain('磁盘为只读');
    expect(notice).toContain(sheetFile());
    expect(stored()).toContain('Keep');
    expect(stored()).not.toContain('New');
  });

  it('keeps the failure notice past six passing notices, and shows it once after another failure', async () => {
    const failing = `[...document.querySelectorAll('.toast')].filter((t) =>
       t.textContent.includes('歌单的更改无法保存') && t.textContent.includes(${JSON.stringify(sheetFile())}))`;
    const failures = () => app.execute<number>('main', `return ${failing}.length;`);
    expect(await failures()).toBe(1);
    await app.execute('main', `location.hash = '#/setting'; return true;`);
    await app.waitForPage(
      'main',
      `return document.querySelector('.p-setting [data-tab-key="about"]') !== null;`,
    );
    await app.click('main', '.p-setting [data-tab-key="about"]');
    // 复制日志 shows a passing notice each time; it takes the next click once the copy is done.
    const copy = '.p-setting__log-actions button:nth-child(2)';
    const copyReady = `const b = document.querySelector('${copy}'); return b !== null && !b.disabled;`;
    for (let i = 0; i < 6; i++) {
      await app.waitForPage('main', copyReady);
      await app.click('main', copy);
    }
    await app.waitForPage('main', copyReady);
    expect((await toastTexts(app)).filter((text) => text.includes('已复制')).length).toBeGreaterThan(0);
    expect(await failures()).toBe(1);

    await createSheet(app, 'Again');
    // Writes the change now rather than after the save delay: the disk refuses it again.
    expect(await app.run<boolean>('main', `answer(window['@infra/music-sheet'].flush());`)).toBe(false);
    expect(await failures()).toBe(1);
    expect(stored()).not.toContain('Again');
  });

  it('saves the change with the next one once the disk takes writes again', async () => {
    inNamespace('mount', '-o', 'remount,rw', data);
    await createSheet(app, 'Later');
    await waitFor('both changes saved', () => stored().includes('New') && stored().includes('Later'));
    expect(stored()).toContain('Keep');
  });

  it('says why when the disk is full', async () => {
    // Passing notes (a save that went through after all) may go by themselves meanwhile.
    await waitFor('every notice closed', async () => {
      const open = (await toastTexts(app)).length;
      if (open > 0) await app.click('main', '.toast__close').catch(() => undefined);
      return open === 0;
    });
    inNamespace('sh', '-c', `head -c 1000000 /dev/zero > '${join(data, 'filler')}' || true`);
    await createSheet(app, 'Full');
    const texts = await waitFor('the full disk notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单的更改无法保存') && text.includes('磁盘已满')),
    });
    expect(texts.find((text) => text.includes('磁盘已满'))).toContain(sheetFile());
    expect(JSON.parse(stored()).sheets.map((sheet: { title: string }) => sheet.title)).toEqual(
      expect.arrayContaining(['Keep', 'New', 'Later']),
    );
    expect(stored()).not.toContain('Full');
  });

  it('says on quitting that the unsaved changes are lost, and quits once the notice is closed', async () => {
    await app
      .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
      .catch(() => undefined);
    const texts = await waitFor('the quit notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('退出前仍有更改未能保存')),
      intervalMs: 100,
    });
    const notice = texts.find((text) => text.includes('退出前仍有更改未能保存'))!;
    expect(notice).toContain('歌单');
    expect(notice).toContain('磁盘已满');
    expect(notice).toContain(sheetFile());
    expect(isAlive(pid)).toBe(true);
    await app.click('main', '.toast__action').catch(() => undefined);
    await waitFor('the app to end', () => !isAlive(pid), { intervalMs: 50 });
  });
});

describe.skipIf(!asRoot)('a read-only data folder that becomes writable again with no later change', () => {
  let app: RunningApp;
  let pid: number;
  let data: string;
  const sheetFile = () => join(data, 'music-sheet.json');
  const stored = () => readFileSync(`/proc/${pid}/root${sheetFile()}`, 'utf8');
  const inNamespace = (...command: string[]) =>
    execFileSync('nsenter', ['-t', String(pid), '-m', ...command]);

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    data = join(xdg.data, 'UlvoPlayer', 'ulvo-player-data');
    mkdirSync(data, { recursive: true });
    const program = wrapper(
      'private-data-mount-again',
      `exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64m,mode=0700 tmpfs "$ULVO_E2E_MOUNT" && exec "$0" "$@"' ${binary} "$@"`,
    );
    app = await startApp({ xdg, binary: program, env: { ULVO_E2E_MOUNT: data } });
    await app.waitReady('main');
    pid = app.pid();
    await createSheet(app, 'Keep');
    await waitFor('the sheet saved', () => stored().includes('Keep'));
  });
  afterAll(() => app?.stop());

  it('tells the reason in Chinese alone, the system words going to the diagnostic log', async () => {
    inNamespace('mount', '-o', 'remount,ro', data);
    await createSheet(app, 'Told');
    const texts = await waitFor('the save failure notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单的更改无法保存')),
    });
    const notice = texts.find((text) => text.includes('歌单的更改无法保存'))!;
    expect(notice).toContain('原因：磁盘为只读。');
    expect(notice).not.toContain('Read-only file system');
    const log = await app.run<string>('main', `answer(window.__ULVO_SHELL__.invoke('get_diagnostic_logs'))`);
    expect(JSON.stringify(log)).toContain('Read-only file system');
  });

  it('saves the change on its own once the disk takes it, and tells when', async () => {
    inNamespace('mount', '-o', 'remount,rw', data);
    await waitFor('the change saved with no later change', () => stored().includes('Told'), {
      timeoutMs: 40_000,
    });
    const texts = await waitFor('the saved notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单的更改已保存')),
    });
    expect(texts.find((text) => text.includes('歌单的更改已保存'))).toMatch(/已于 \d\d:\d\d:\d\d 保存到/);
    expect(texts.some((text) => text.includes('歌单的更改无法保存'))).toBe(false);
  });

  it('names a large change the disk refuses when the app quits within its save delay', async () => {
    inNamespace('mount', '-o', 'remount,ro', data);
    await app.run(
      'main',
      `const songs = Array.from({ length: 4000 }, (_, i) => ({
         platform: 'kw', id: 'q' + i, title: 'quit song ' + i, artist: 'a', lyric: 'x'.repeat(3000) }));
       answer(window['@infra/music-sheet'].addMusic('favorite', songs));`,
    );
    await app
      .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
      .catch(() => undefined);
    const texts = await waitFor('the quit notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('退出前仍有更改未能保存')),
      intervalMs: 100,
    });
    expect(texts.find((text) => text.includes('退出前仍有更改未能保存'))).toContain('歌单');
    expect(stored()).not.toContain('quit song');
    await app.click('main', '.toast__action').catch(() => undefined);
    await waitFor('the app to end', () => !isAlive(pid), { intervalMs: 50 });
  });
});

describe.skipIf(!asRoot)('a setting changed from the desktop lyric window on a read-only data folder', () => {
  let app: RunningApp;
  let pid: number;
  let folder: string;
  const inNamespace = (...command: string[]) =>
    execFileSync('nsenter', ['-t', String(pid), '-m', ...command]);
  const lyricWindow = () => app.x11Windows().find((w) => w.title === 'Ulvo Lyric' && w.mapped);

  beforeAll(async () => {
    const xdg = makeXdgDirs();
    // The settings file lies in the app's folder itself; the log keeps a mount of its own there,
    // so that it still takes what the app writes once the rest turns read-only.
    folder = join(xdg.data, 'UlvoPlayer');
    mkdirSync(folder, { recursive: true });
    const program = wrapper(
      'private-app-folder-mount',
      `exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64m,mode=0700 tmpfs "$ULVO_E2E_MOUNT" && mkdir "$ULVO_E2E_MOUNT/logs" && mount -t tmpfs -o size=16m,mode=0700 tmpfs "$ULVO_E2E_MOUNT/logs" && exec "$0" "$@"' ${binary} "$@"`,
    );
    app = await startApp({ xdg, binary: program, env: { ULVO_E2E_MOUNT: folder } });
    await app.waitReady('main');
    pid = app.pid();
    await app.execute(
      'main',
      `window['@infra/app-config'].setConfigByKey('lyric.enableDesktopLyric', true);`,
    );
    await app.waitReady('lyric');
    await waitFor('the lyric window to show', lyricWindow);
  });
  afterAll(() => app?.stop());

  it('tells the reason in Chinese alone in the lyric window, the system words going to the log', async () => {
    inNamespace('mount', '-o', 'remount,ro', folder);
    // The toolbar shows under the pointer, as for a user.
    const rect = await app.execute<{ x: number; y: number; width: number; height: number }>(
      'lyric',
      `const r = document.querySelector('[data-action="font-larger"]').getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    );
    const { x, y } = lyricWindow()!;
    const at = [
      String(Math.round(x + rect.x + rect.width / 2)),
      String(Math.round(y + rect.y + rect.height / 2)),
    ];
    execFileSync('xdotool', ['mousemove', '--sync', ...at]);
    await waitFor('the toolbar', () =>
      app.execute<boolean>('lyric', `return !!document.querySelector('.lyric-toolbar.is-visible')`),
    );
    execFileSync('xdotool', ['click', '1']);
    const notice = await waitFor('the notice in the lyric window', () =>
      app.execute<string | null>(
        'lyric',
        `return document.querySelector('.aux-save-notice')?.textContent ?? null;`,
      ),
    );
    expect(notice).toContain('设置未能保存');
    expect(notice).toContain('原因：磁盘为只读。');
    expect(notice).not.toContain('Read-only file system');
    const log = await app.run<{ content: string }>(
      'main',
      `answer(window.__ULVO_SHELL__.invoke('get_diagnostic_logs'))`,
    );
    const failures = log.content.split('\n').filter((line) => line.includes('config-write-failed'));
    expect(failures.some((line) => line.includes('Read-only file system'))).toBe(true);
    inNamespace('mount', '-o', 'remount,rw', folder);
  });
});

describe('a file-size limit on the whole app that a save passes', () => {
  let app: RunningApp;
  const limit = 4 << 20;
  const sheetFile = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');

  beforeAll(async () => {
    const program = wrapper('file-size-limit', `exec prlimit --fsize=${limit} -- ${binary} "$@"`);
    app = await startApp({ binary: program });
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('fails the save as any other, tells it and keeps the old file and the app', async () => {
    await createSheet(app, 'Keep');
    await waitFor('the sheet saved', () => readFileSync(sheetFile(), 'utf8').includes('Keep'));
    // 2,000 songs, each with a long full copy: far past the limit once written.
    await app.run(
      'main',
      `const songs = Array.from({ length: 2000 }, (_, i) => ({
         platform: 'kw', id: String(i), title: 'song ' + i, artist: 'a', lyric: 'x'.repeat(3000) }));
       answer(window['@infra/music-sheet'].addMusic('favorite', songs));`,
    );
    const texts = await waitFor('the save failure notice', () => toastTexts(app), {
      until: (list) => list.some((text) => text.includes('歌单的更改无法保存')),
    });
    expect(texts.find((text) => text.includes('歌单的更改无法保存'))).toContain('文件超过了允许的大小');
    expect(isAlive(app.pid())).toBe(true);
    const saved = readFileSync(sheetFile(), 'utf8');
    expect(saved).toContain('Keep');
    expect(saved).not.toContain('song 1999');
  });
});
