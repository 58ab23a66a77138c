import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CONFIG, createAppConfigService, type AppConfigService } from '@infra/app-config';
import { AppConfigClient, useAppConfig } from './app-config-client';

// A window's shell whose host holds a stored configuration and broadcasts like the real one.
function installShell(stored: Record<string, unknown> | null, options: { failSet?: boolean } = {}) {
  const listeners: Array<(payload: unknown) => void> = [];
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'app_config_sync') return stored;
    if (name === 'app_config_set') {
      if (options.failSet) throw 'No space left on device (os error 28)';
      stored = { ...(stored ?? {}), ...(args.config as object) };
      queueMicrotask(() => deliver({ patch: args.config, source: 'tauri' }));
      return null;
    }
    if (name === 'app_config_reset') {
      stored = null;
      queueMicrotask(() => deliver({ patch: {}, source: 'tauri' }));
      return null;
    }
    throw `Command ${name} not found`;
  });
  const deliver = (payload: unknown) => listeners.forEach((listener) => listener(payload));
  window.__ULVO_SHELL__ = {
    invoke: invoke as never,
    listen: async (_event: string, callback: (payload: unknown) => void) => {
      listeners.push(callback);
      return async () => {};
    },
    emit: async () => {},
    convertFileSrc: (p: string) => p,
    label: 'main',
  };
  return { invoke, deliver };
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

async function setUpClient(stored: Record<string, unknown> | null, options?: { failSet?: boolean }) {
  const shell = installShell(stored, options);
  const service = createAppConfigService();
  await settle();
  const client = new AppConfigClient(() => service);
  const notices: Array<[unknown, string]> = [];
  client.onConfigUpdated((patch, _config, source) => notices.push([patch, source]));
  await client.setup();
  return { shell, service, client, notices };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
});

describe('configuration service', () => {
  it('syncs the defaults overlaid by the stored object, or the defaults alone', async () => {
    installShell({ 'lyric.fontSize': 30, 'lyric.fontColor': null });
    const service = createAppConfigService();
    const config = await service.syncConfig();
    expect(config['lyric.fontSize']).toBe(30);
    expect(config['lyric.fontColor']).toBeNull();
    expect(config['normal.checkUpdate']).toBe(true);
    expect(config['download.path']).toBeUndefined();

    installShell(null).invoke.mockRejectedValueOnce('boom');
    await expect(createAppConfigService().syncConfig()).resolves.toEqual(DEFAULT_CONFIG);
  });

  it("reads a value of the wrong type as the key's default, from the file and from a broadcast", async () => {
    const { deliver } = installShell({
      'normal.musicListHideColumns': { duration: true },
      'customize.hiddenNavItems': [1, 2],
      'lyric.fontSize': '48px',
      'normal.checkUpdate': 'yes',
      'customize.startupPage': 'toplist',
      'lyric.fontData': { family: 'x' },
      'lyric.fontColor': null,
      'shortCut.shortcuts': { 'play/pause': { local: 'Ctrl+P' } },
    });
    const service = createAppConfigService();
    const config = await service.syncConfig();
    expect(config['normal.musicListHideColumns']).toEqual(['duration']);
    expect(config['customize.hiddenNavItems']).toEqual([]);
    expect(config['lyric.fontSize']).toBe(48);
    expect(config['normal.checkUpdate']).toBe(true);
    // Values of the right type, a key whose default is null, a stored null and keys without a
    // default pass as stored.
    expect(config['customize.startupPage']).toBe('toplist');
    expect(config['lyric.fontData']).toEqual({ family: 'x' });
    expect(config['lyric.fontColor']).toBeNull();
    expect(config['shortCut.shortcuts']).toEqual({ 'play/pause': { local: 'Ctrl+P' } });

    const seen: unknown[] = [];
    service.onConfigUpdate((patch) => seen.push(patch));
    deliver({ patch: { 'lyric.enableDesktopLyric': 'on', 'lyric.lockLyric': true } });
    expect(seen).toEqual([{ 'lyric.enableDesktopLyric': false, 'lyric.lockLyric': true }]);
  });

  it('announces a change locally before asking the host, and a failed write stays local', async () => {
    const { invoke } = installShell({}, { failSet: true });
    const service = createAppConfigService();
    const order: string[] = [];
    service.onConfigUpdate((_patch, source) => order.push(`notice:${source}`));
    invoke.mockImplementation(async (name: string) => {
      order.push(`invoke:${name}`);
      throw 'disk full';
    });
    service.setConfigByKey('plugin.activeSourceHash', 'abc');
    await settle();
    expect(order).toEqual(['notice:renderer', 'invoke:app_config_set']);
    expect(invoke).toHaveBeenCalledWith('app_config_set', { config: { 'plugin.activeSourceHash': 'abc' } });
    expect(console.error).toHaveBeenCalled();
  });

  it('delivers host events to every listener despite one that throws', async () => {
    const { deliver } = installShell({});
    const service: AppConfigService = createAppConfigService();
    await settle();
    const seen: unknown[] = [];
    service.onConfigUpdate(() => {
      throw new Error('bad listener');
    });
    const unsubscribe = service.onConfigUpdate((patch, source) => seen.push([patch, source]));
    deliver({ patch: { a: 1 } });
    deliver({ patch: {}, source: 'tauri' });
    deliver({ patch: null, source: 'tauri' });
    deliver({ source: 'tauri' });
    deliver(null);
    unsubscribe();
    deliver({ patch: { b: 2 } });
    expect(seen).toEqual([
      [{ a: 1 }, 'tauri'],
      [{}, 'tauri'],
    ]);
    expect(console.error).toHaveBeenCalledWith('[appConfig] listener error:', expect.any(Error));
  });
});

describe('configuration client', () => {
  it('a change the host could not write goes back to the stored value and is reported as failed', async () => {
    const { client, notices } = await setUpClient({ 'lyric.fontSize': 30 }, { failSet: true });
    const failures: Array<[unknown, string]> = [];
    client.onWriteFailed((patch, error) => failures.push([patch, error]));
    client.setConfig({ 'lyric.fontSize': 60 });
    expect(client.getConfigByKey('lyric.fontSize')).toBe(60);
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    expect(failures[0]).toEqual([{ 'lyric.fontSize': 60 }, 'No space left on device (os error 28)']);
    expect(client.getConfigByKey('lyric.fontSize')).toBe(30);
    expect(notices.at(-1)).toEqual([{ 'lyric.fontSize': 30 }, 'main']);
  });

  it('a written change reports no failure', async () => {
    const { client } = await setUpClient({});
    const failures: unknown[] = [];
    client.onWriteFailed((patch) => failures.push(patch));
    client.setConfig({ 'lyric.fontSize': 60 });
    await settle();
    await settle();
    expect(failures).toEqual([]);
    expect(client.getConfigByKey('lyric.fontSize')).toBe(60);
  });

  it('sees its own change twice: at once, then from the host', async () => {
    const { client, notices } = await setUpClient(null);
    expect(notices).toEqual([[client.getConfig(), 'main']]);
    client.setConfig({ 'lyric.fontSize': 30 });
    expect(client.getConfigByKey('lyric.fontSize')).toBe(30);
    await settle();
    expect(notices.slice(1)).toEqual([
      [{ 'lyric.fontSize': 30 }, 'renderer'],
      [{ 'lyric.fontSize': 30 }, 'tauri'],
    ]);
  });

  it('keeps a stored null instead of the default', async () => {
    const { client } = await setUpClient({ 'normal.checkUpdate': null });
    expect(client.getConfigByKey('normal.checkUpdate')).toBeNull();
    expect(client.getConfigByKey('download.path')).toBeUndefined();
  });

  it('a reset drops keys without a default in this window', async () => {
    const { client, notices } = await setUpClient({ 'download.path': '/music', 'lyric.fontSize': 20 });
    client.reset();
    expect(client.getConfigByKey('download.path')).toBeUndefined();
    expect(client.getConfigByKey('lyric.fontSize')).toBe(48);
    expect(notices.at(-1)).toEqual([DEFAULT_CONFIG, 'main']);
  });

  it('a throwing callback stops the later ones and reaches the caller', async () => {
    const { client } = await setUpClient({});
    const later = vi.fn();
    client.onConfigUpdated(() => {
      throw new Error('view failed');
    });
    client.onConfigUpdated(later);
    expect(() => client.reset()).toThrow('view failed');
    expect(later).not.toHaveBeenCalled();
  });
});

describe('useAppConfig', () => {
  it('follows its own key only and writes through the client', async () => {
    const { client, shell } = await setUpClient({ 'lyric.fontColor': '#000000' });
    let renders = 0;
    let setter: (value: string) => void = () => {};
    function Probe() {
      const [color, setColor] = useAppConfig<string>('lyric.fontColor', client);
      renders++;
      setter = setColor;
      return <span>{color}</span>;
    }
    const view = render(<Probe />);
    expect(view.container.textContent).toBe('#000000');
    const before = renders;
    act(() => shell.deliver({ patch: { 'lyric.fontSize': 12 }, source: 'tauri' }));
    expect(renders).toBe(before);
    act(() => setter('#ff0000'));
    expect(view.container.textContent).toBe('#ff0000');
    expect(shell.invoke).toHaveBeenCalledWith('app_config_set', { config: { 'lyric.fontColor': '#ff0000' } });
    view.unmount();
  });
});
