import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, sleep, startApp } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

it('answers the global context from the XDG folders, and every window holds it', async () => {
  const reply = await app.invoke('lyric', 'global_context_get');
  expect(reply.ok).toBe(true);
  expect(reply.value).toMatchObject({
    platform: 'linux',
    wayland: false,
    isWin10OrAbove: false,
    appPath: { userData: join(app.xdg.data, 'UlvoPlayer'), res: '' },
  });
  for (const label of ['main', 'lyric', 'minimode']) {
    // The window starts with a stand-in version until the host's context arrives.
    const context = await app.waitForPage<{ appPath: { userData: string }; appVersion: string }>(
      label,
      'return window.globalContext.appVersion !== "1.0.20" ? window.globalContext : null',
    );
    expect(context.appPath.userData).toBe(join(app.xdg.data, 'UlvoPlayer'));
    expect(context.appVersion).toBe((reply.value as { appVersion: string }).appVersion);
  }
});

it('writes, reads, lists, renames and removes files for the UI', async () => {
  const folder = join(app.xdg.home, 'round-trip', 'nested');
  expect((await app.invoke('main', 'fs_mkdir', { path: folder })).ok).toBe(true);

  const textFile = join(folder, 'sheet.json');
  const binaryFile = join(folder, 'cover.bin');
  expect(
    await app.invoke('main', 'fs_write_file', { path: textFile, content: '{"名":"歌单"}', isBinary: false }),
  ).toEqual({ ok: true, value: null });
  expect(
    (
      await app.invoke('lyric', 'fs_write_file', {
        path: binaryFile,
        content: [0, 255, 256, 7],
        isBinary: true,
      })
    ).ok,
  ).toBe(true);
  expect(readFileSync(textFile, 'utf8')).toBe('{"名":"歌单"}');
  expect([...readFileSync(binaryFile)]).toEqual([0, 255, 0, 7]);

  expect(await app.invoke('main', 'fs_read_file', { path: textFile, encoding: 'utf8' })).toEqual({
    ok: true,
    value: '{"名":"歌单"}',
  });
  expect(await app.invoke('main', 'fs_read_head', { path: binaryFile, length: 2 })).toEqual({
    ok: true,
    value: [0, 255],
  });
  const listing = await app.invoke('main', 'fs_read_dir', { path: folder });
  expect((listing.value as string[]).sort()).toEqual(['cover.bin', 'sheet.json']);

  const moved = join(folder, 'moved.json');
  expect((await app.invoke('main', 'fs_rename', { src: textFile, dest: moved })).ok).toBe(true);
  expect(await app.invoke('main', 'fs_is_file', { path: moved })).toEqual({ ok: true, value: true });
  expect(await app.invoke('main', 'fs_create_exclusive', { path: moved })).toEqual({
    ok: true,
    value: false,
  });

  // Removing a link to a folder takes the link, not what it points to.
  const kept = join(app.xdg.home, 'kept');
  mkdirSync(kept);
  writeFileSync(join(kept, 'a.txt'), 'a');
  symlinkSync(kept, join(folder, 'link'));
  expect((await app.invoke('main', 'fs_remove', { path: join(folder, 'link') })).ok).toBe(true);
  expect(existsSync(join(kept, 'a.txt'))).toBe(true);

  expect((await app.invoke('main', 'fs_remove', { path: join(app.xdg.home, 'round-trip') })).ok).toBe(true);
  expect(existsSync(join(app.xdg.home, 'round-trip'))).toBe(false);
  expect(lstatSync(kept).isDirectory()).toBe(true);
});

it('acts on a link itself whatever trailing slashes or dots follow it', async () => {
  const target = join(app.xdg.home, 'link-target');
  mkdirSync(target);
  writeFileSync(join(target, 'keep.txt'), 'keep');
  for (const suffix of ['/', '/.', '//./']) {
    const link = join(app.xdg.home, 'lnk');
    symlinkSync(target, link);
    expect(await app.invoke('main', 'fs_remove', { path: link + suffix })).toEqual({ ok: true, value: null });
    expect(existsSync(link)).toBe(false);
    expect(readFileSync(join(target, 'keep.txt'), 'utf8')).toBe('keep');
  }
});

it('reads only regular files, and a FIFO or an endless device neither hangs nor floods the app', async () => {
  const fifo = join(app.xdg.home, 'pipe');
  execFileSync('mkfifo', [fifo]);
  for (const path of [fifo, '/dev/zero']) {
    expect(await app.invoke('main', 'fs_read_file', { path })).toEqual({
      ok: false,
      error: 'not a regular file',
    });
    expect(await app.invoke('main', 'fs_read_head', { path, length: 8 })).toEqual({
      ok: false,
      error: 'not a regular file',
    });
  }
  expect(await app.execute('main', 'return document.title')).toBe('UlvoPlayer');
});

it('writes names as long as the folder allows', async () => {
  for (const length of [244, 255]) {
    const path = join(app.xdg.home, 'n'.repeat(length));
    expect(await app.invoke('main', 'fs_write_file', { path, content: 'x', isBinary: false })).toEqual({
      ok: true,
      value: null,
    });
    expect(readFileSync(path, 'utf8')).toBe('x');
  }
});

it('refuses relative paths and unusable contents with their texts', async () => {
  expect(await app.invoke('main', 'fs_read_file', { path: 'app-config.json' })).toEqual({
    ok: false,
    error: 'invalid path',
  });
  expect(
    await app.invoke('main', 'fs_write_file', {
      path: join(app.xdg.home, 'x'),
      content: [1],
      isBinary: false,
    }),
  ).toEqual({ ok: false, error: 'Invalid content format' });
  expect(await app.invoke('main', 'open_external', { url: 'file:///etc/passwd' })).toEqual({
    ok: false,
    error: 'unsupported url scheme',
  });
  expect(await app.invoke('main', 'show_item_in_folder', { path: '' })).toEqual({ ok: true, value: false });
});

it("measures the web view cache folder and clears the calling view's caches", async () => {
  const size = await app.invoke('main', 'get_cache_size');
  expect(size.ok).toBe(true);
  expect(typeof size.value).toBe('number');
  expect(await app.invoke('lyric', 'clear_cache')).toEqual({ ok: true, value: null });
  expect(await app.execute('main', 'return typeof window.localStorage')).toBe('object');
  // Clearing makes the web processes busy for a moment; let them settle so that the app's folders
  // can be removed when it stops.
  await sleep(1500);
});
