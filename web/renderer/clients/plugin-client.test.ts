import { createStore } from 'jotai';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { pluginManagerService } from '@web/sources/plugin-manager';
import {
  FOLDER,
  FakeHost,
  fakeDisk,
  script,
  setup,
  startManager,
} from '@web/sources/plugin-manager/test-support';
import { PluginClient, activeSourceHashAtom, pluginListAtom, pluginMetaAtom } from './plugin-client';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

beforeEach(() => {
  delete window.__ulvoActiveSourceHash;
  localStorage.clear();
});

async function clientWith(...codes: string[]) {
  const manager = startManager(setup());
  for (const code of codes) await manager.installPluginFromCode(code);
  const service = pluginManagerService(manager);
  const store = createStore();
  const client = new PluginClient(() => service, store);
  await client.setup();
  return { client, store, service };
}

const searching = (name: string, types: string[]) =>
  script(name, '1', [
    { platform: `${name}-kw`, supportedMethod: ['getMediaSource', 'search'], supportedSearchType: types },
  ]);

describe('PluginClient', () => {
  it('mirrors the list, the meta and the active script, and follows list changes', async () => {
    const { client, store, service } = await clientWith(searching('甲', ['music']));
    expect(store.get(pluginListAtom).map((d) => d.platform)).toEqual(['本地', '甲-kw']);
    expect(store.get(pluginMetaAtom)['本地']).toEqual({ order: 0 });
    expect(store.get(activeSourceHashAtom)).toBe(client.getPlugins()[1].sourceHash);

    await service.installPluginFromCode(searching('乙', ['lyric']));
    expect(store.get(pluginListAtom).map((d) => d.platform)).toEqual(['本地', '甲-kw', '乙-kw']);
    await vi.waitFor(
      async () => expect(store.get(activeSourceHashAtom)).toBe(await service.getActiveSourceHash()),
      LOAD_WAIT,
    );
  });

  it('is ready while a stored script still starts, and lists it once it announces', async () => {
    let announce = () => {};
    const s = setup({
      disk: fakeDisk({ [`${FOLDER}/slow.js`]: searching('慢', ['music']) }),
      createHost: (hooks) => {
        const host = new FakeHost(hooks, {});
        const initialize = host.initialize.bind(host);
        host.initialize = (code) => new Promise((resolve) => (announce = () => resolve(initialize(code))));
        return host;
      },
    });
    const store = createStore();
    const client = new PluginClient(() => pluginManagerService(startManager(s)), store);
    await client.setup();
    expect(store.get(pluginListAtom).map((d) => d.platform)).toEqual(['本地']);

    announce();
    await vi.waitFor(
      () => expect(store.get(pluginListAtom).map((d) => d.platform)).toEqual(['本地', '慢-kw']),
      LOAD_WAIT,
    );
    // Once every script has answered, the order it was given and the active script arrive too.
    const [, slow] = client.getPlugins();
    await vi.waitFor(() => expect(store.get(activeSourceHashAtom)).toBe(slow.sourceHash), LOAD_WAIT);
    expect(store.get(pluginMetaAtom)[slow.hash]).toEqual({ order: 1 });
  });

  it("finds a platform's source that joins after start-up, and none once every script has answered", async () => {
    let announce = () => {};
    let starting = false;
    const s = setup({
      disk: fakeDisk({ [`${FOLDER}/slow.js`]: searching('慢', ['music']) }),
      createHost: (hooks) => {
        const host = new FakeHost(hooks, {});
        const initialize = host.initialize.bind(host);
        host.initialize = (code) =>
          new Promise((resolve) => {
            starting = true;
            announce = () => resolve(initialize(code));
          });
        return host;
      },
    });
    const service = pluginManagerService(startManager(s));
    const client = new PluginClient(() => service, createStore());
    await client.setup();
    expect(client.getPluginByPlatform('慢-kw')).toBeUndefined();
    let found: unknown = 'pending';
    const serving = client.waitForPluginByPlatform('慢-kw').then((delegate) => (found = delegate));
    const missing = client.waitForPluginByPlatform('无-kw');
    await Promise.resolve();
    expect(found).toBe('pending');

    // The worker is asked to start after the client is ready; only then can its script announce.
    await vi.waitFor(() => expect(starting).toBe(true), LOAD_WAIT);
    announce();
    expect((await serving)?.platform).toBe('慢-kw');
    expect(await missing).toBeUndefined();
  });

  it('follows the active script the manager picks when the active one is uninstalled', async () => {
    const { client, store, service } = await clientWith(
      searching('甲', ['music']),
      searching('乙', ['music']),
    );
    const [, first, second] = client.getPlugins();
    expect(store.get(activeSourceHashAtom)).toBe(second.sourceHash);
    await service.uninstallPlugin(second.hash);
    await vi.waitFor(() => expect(store.get(activeSourceHashAtom)).toBe(first.sourceHash), LOAD_WAIT);
  });

  it('sorts by the user order, leaves disabled sources out and narrows by search type', async () => {
    const { client } = await clientWith(
      searching('甲', ['music']),
      searching('乙', ['music', 'lyric']),
      searching('丙', []),
    );
    const [, a, b, c] = client.getPlugins();
    await client.batchSetPluginMeta([
      { hash: a.hash, meta: { order: 5 } },
      { hash: b.hash, meta: { order: 1 } },
      { hash: c.hash, meta: { enabled: false } },
    ]);
    expect(client.getSortedSearchablePlugins('music').map((d) => d.platform)).toEqual(['乙-kw', '甲-kw']);
    expect(client.getSortedSearchablePlugins('lyric', false).map((d) => d.platform)).toEqual(['乙-kw']);
    expect(client.getSupportedPlugin('search', false)).toHaveLength(3);
    expect(client.getPluginByPlatform('kw')?.platform).toBe('丙-kw');
    expect(client.isSupportFeatureMethod('甲-kw', 'search')).toBe(true);
    expect(client.isSupportFeatureMethod('kw', 'search')).toBe(false);
  });

  it('puts the meta back when saving it fails', async () => {
    const { client, store, service } = await clientWith(searching('甲', ['music']));
    const before = store.get(pluginMetaAtom);
    service.batchSetPluginMeta = () => Promise.reject(new Error('disk full'));
    const change = [{ hash: '本地', meta: { enabled: false } }];
    await client.batchSetPluginMeta(change);
    expect(store.get(pluginMetaAtom)).toEqual(before);
    await expect(client.batchSetPluginMeta(change, { throwOnError: true })).rejects.toThrow('disk full');
  });
});
