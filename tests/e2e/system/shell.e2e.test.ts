import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, sleep, startApp } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

describe('windows', () => {
  it('shows only the main window: undecorated, 1020 x 690, titled UlvoPlayer', async () => {
    const windows = app.x11Windows();
    const main = windows.find((w) => w.title === 'UlvoPlayer');
    expect(main).toBeDefined();
    expect(main).toMatchObject({ width: 1020, height: 690, mapped: true });
    // Without decorations the window manager's frame adds nothing around the client area.
    const frame = execFileSync('xprop', ['-id', main!.id, '_NET_FRAME_EXTENTS'], { encoding: 'utf8' });
    expect(frame).toMatch(/= 0, 0, 0, 0|not found/);
    expect(await app.execute('main', 'return document.title')).toBe('UlvoPlayer');
  });

  it('has the lyric and mini-mode windows loaded but hidden', async () => {
    expect(await app.execute('lyric', 'return document.title')).toBe('Ulvo Lyric');
    expect(await app.execute('minimode', 'return document.title')).toBe('Ulvo Mini');
    const mapped = app
      .x11Windows()
      .filter((w) => w.mapped)
      .map((w) => w.title);
    expect(mapped).not.toContain('Ulvo Lyric');
    expect(mapped).not.toContain('Ulvo Mini');
  });
});

describe('sizes', () => {
  it('keeps the main window at least 900 x 600', async () => {
    await app.setWindowRect('main', { width: 500, height: 400 });
    await sleep(300);
    const main = app.x11Windows().find((w) => w.title === 'UlvoPlayer');
    expect(main!.width).toBeGreaterThanOrEqual(900);
    expect(main!.height).toBeGreaterThanOrEqual(600);
  });
});

describe('commands', () => {
  it('answers with the dispatcher texts', async () => {
    expect(await app.invoke('main', 'no_such_command')).toEqual({
      ok: false,
      error: 'Command no_such_command not found',
    });
    expect(await app.invoke('main', 'fs_read_file', {})).toEqual({
      ok: false,
      error: 'invalid args `path` for command `fs_read_file`: command fs_read_file missing required key path',
    });
    expect(await app.invoke('lyric', 'clear_diagnostic_logs')).toEqual({
      ok: false,
      error: '仅主窗口可以管理诊断日志',
    });
  });
});
