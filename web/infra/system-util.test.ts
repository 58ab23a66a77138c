import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UlvoShell } from './shell';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

function installShell(invoke: UlvoShell['invoke']) {
  window.__ULVO_SHELL__ = {
    invoke,
    listen: vi.fn(async () => async () => {}),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => path,
    label: 'main',
  };
}

async function load() {
  vi.resetModules();
  const { createSystemUtil } = await import('./system-util');
  return createSystemUtil();
}

afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
});

describe('dialogs', () => {
  it.each([
    ['a list', ['/a', '/b'], { canceled: false, filePaths: ['/a', '/b'] }],
    ['a single text', '/a', { canceled: false, filePaths: ['/a'] }],
    ['null', null, { canceled: true, filePaths: [] }],
  ])('open dialog answering %s', async (_name, reply, expected) => {
    const invoke = vi.fn(async () => reply);
    installShell(invoke);
    const util = await load();
    const options = { title: '选择', properties: ['openFile', 'multiSelections'] };
    await expect(util.showOpenDialog(options)).resolves.toEqual(expected);
    expect(invoke).toHaveBeenCalledWith('show_open_dialog', { options });
  });

  it('save dialog gives the chosen path or a cancelled result', async () => {
    installShell(vi.fn(async () => '/x/backup.json'));
    await expect((await load()).showSaveDialog({ defaultPath: 'backup.json' })).resolves.toEqual({
      canceled: false,
      filePath: '/x/backup.json',
    });
    installShell(vi.fn(async () => null));
    await expect((await load()).showSaveDialog()).resolves.toEqual({ canceled: true });
  });

  it('failed dialogs count as cancelled', async () => {
    installShell(vi.fn(async () => Promise.reject('portal failed')));
    const util = await load();
    await expect(util.showOpenDialog()).resolves.toEqual({ canceled: true, filePaths: [] });
    await expect(util.showSaveDialog()).resolves.toEqual({ canceled: true });
  });

  it('outside the shell every dialog is cancelled', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const util = await load();
    await expect(util.showOpenDialog()).resolves.toEqual({ canceled: true, filePaths: [] });
  });
});

describe('shell and cache operations', () => {
  it('showItemInFolder answers the reply, false on failure', async () => {
    installShell(vi.fn(async () => true));
    await expect((await load()).showItemInFolder('/a')).resolves.toBe(true);
    installShell(vi.fn(async () => Promise.reject('no')));
    await expect((await load()).showItemInFolder('/a')).resolves.toBe(false);
  });

  it('getCacheSize is 0 for null or a failure', async () => {
    installShell(vi.fn(async () => 1234));
    await expect((await load()).getCacheSize()).resolves.toBe(1234);
    installShell(vi.fn(async () => null));
    await expect((await load()).getCacheSize()).resolves.toBe(0);
    installShell(vi.fn(async () => Promise.reject('x')));
    await expect((await load()).getCacheSize()).resolves.toBe(0);
  });

  it('fire-and-forget operations log failures to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installShell(vi.fn(async () => Promise.reject('unsupported url scheme')));
    const util = await load();
    expect(util.openExternal('file:///etc')).toBeUndefined();
    await vi.waitFor(() => expect(error).toHaveBeenCalled(), LOAD_WAIT);
  });
});

describe('update operations', () => {
  it('fail outside the desktop shell', async () => {
    const util = await load();
    await expect(util.checkUpdate()).rejects.toThrow('应用内更新仅在桌面应用中可用');
    await expect(util.downloadUpdate('1.2.0', () => {})).rejects.toThrow('应用内更新仅在桌面应用中可用');
    await expect(util.installUpdate('1.2.0')).rejects.toThrow('应用内更新仅在桌面应用中可用');
  });

  it('pass on only the requested version’s notices, and none after the download ends', async () => {
    let deliver: (payload: unknown) => void = () => {};
    const unlisten = vi.fn(async () => {});
    let finish: (value: unknown) => void = () => {};
    installShell(vi.fn(() => new Promise((resolve) => (finish = resolve))));
    window.__ULVO_SHELL__!.listen = vi.fn(async (_event: string, callback: (payload: unknown) => void) => {
      deliver = callback;
      return unlisten;
    });
    const util = await load();
    const seen: unknown[] = [];
    const done = util.downloadUpdate('1.2.0', (notice) => seen.push(notice.attempt));
    await vi.waitFor(() => expect(window.__ULVO_SHELL__!.invoke).toHaveBeenCalled(), LOAD_WAIT);
    expect(window.__ULVO_SHELL__!.invoke).toHaveBeenCalledWith('download_app_update', { version: '1.2.0' });
    deliver({ version: '1.2.0', stage: 'downloading', downloadedBytes: 0, totalBytes: null, attempt: 2 });
    deliver({ version: '1.1.0', stage: 'downloading', downloadedBytes: 0, totalBytes: null, attempt: 1 });
    finish(null);
    await done;
    deliver({ version: '1.2.0', stage: 'verifying', downloadedBytes: 0, totalBytes: null, attempt: 3 });
    expect(seen).toEqual([2]);
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
