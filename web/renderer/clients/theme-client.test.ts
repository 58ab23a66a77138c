import { createStore } from 'jotai';
import { describe, expect, it, vi } from 'vitest';
import type { ThemePack, ThemePackService } from '@infra/index';
import { ThemeClient, currentThemeAtom, themePackListAtom } from './theme-client';

const pack = (name: string, hash: string, builtin = false): ThemePack => ({
  name,
  hash,
  builtin,
  path: builtin ? 'builtin-theme://' + name : '/packs/' + hash,
});

function clientWith(packs: ThemePack[], newPack: ThemePack, stored: Record<string, unknown> = {}) {
  const service = {
    initCurrentTheme: vi.fn(async (_stored?: unknown): Promise<ThemePack | null> => null),
    selectTheme: vi.fn(async () => {}),
    loadAllThemePacks: vi.fn(async () => packs),
    installThemePack: vi.fn(async () => newPack),
    installThemePackFromDirectory: vi.fn(async () => newPack),
    installRemoteThemePack: vi.fn(async () => newPack),
    uninstallThemePack: vi.fn(async () => {}),
    resolveBundledResUrl: vi.fn(() => null),
    getCuratedThemeAssetUrl: vi.fn(() => null),
  } satisfies ThemePackService;
  const store = createStore();
  const writes: Record<string, unknown>[] = [];
  const config = {
    getConfigByKey: <T>(key: string) => stored[key] as T | undefined,
    setConfig: (patch: Record<string, unknown>) => void writes.push(patch),
  };
  return { client: new ThemeClient(() => service, store, config), service, store, writes };
}

describe('theme client', () => {
  it('keeps the chosen pack in the settings file, which the start applies', async () => {
    const chosen = pack('A', 'a');
    const { client, writes } = clientWith([chosen], chosen);
    await client.selectTheme(chosen);
    await client.selectTheme(null);
    expect(writes).toEqual([
      { 'theme.selection': { path: '/packs/a', hash: 'a' } },
      { 'theme.selection': null },
    ]);

    const started = clientWith([chosen], chosen, { 'theme.selection': { path: '/packs/a', hash: 'a' } });
    started.service.initCurrentTheme.mockResolvedValue(chosen);
    await started.client.setup();
    expect(started.service.initCurrentTheme).toHaveBeenCalledWith({ path: '/packs/a', hash: 'a' });
    expect(started.writes).toEqual([]);
  });

  it('records what the start applied when the settings file held something else', async () => {
    // A pack gone since, or a start with the default look.
    const gone = clientWith([], pack('A', 'a'), { 'theme.selection': { path: '/packs/a', hash: 'a' } });
    await gone.client.setup();
    expect(gone.writes).toEqual([{ 'theme.selection': null }]);
    // An older settings file without the key: the web view's choice moves into it.
    const older = clientWith([], pack('B', 'b'));
    older.service.initCurrentTheme.mockResolvedValue(pack('B', 'b'));
    await older.client.setup();
    expect(older.service.initCurrentTheme).toHaveBeenCalledWith(undefined);
    expect(older.writes).toEqual([{ 'theme.selection': { path: '/packs/b', hash: 'b' } }]);
  });

  it('an update replaces the installed pack and keeps it selected', async () => {
    const old = pack('A', 'old');
    const fresh = pack('A', 'new');
    const { client, service, store } = clientWith([pack('浅色', 'l', true), old], fresh);
    await client.loadAllThemePacks();
    await client.selectTheme(old);

    await client.installRemoteThemePack('https://x/a.zip', { replaceHash: 'old', sha256: 'ab' });
    expect(service.installRemoteThemePack).toHaveBeenCalledWith('https://x/a.zip', 'ab');
    expect(service.uninstallThemePack).toHaveBeenCalledWith(old);
    expect(store.get(themePackListAtom).map((entry) => entry.hash)).toEqual(['l', 'new']);
    expect(store.get(currentThemeAtom)).toBe(fresh);
  });

  it('a pack that updates a built-in one is added beside it', async () => {
    const { client, service, store } = clientWith([pack('A', 'b', true)], pack('A', 'new'));
    await client.loadAllThemePacks();
    await client.installThemePackFromDirectory('/res/theme-store/curated/a', 'b');
    expect(service.uninstallThemePack).not.toHaveBeenCalled();
    expect(store.get(themePackListAtom).map((entry) => entry.hash)).toEqual(['b', 'new']);
  });

  it('removing the selected pack returns to the default look', async () => {
    const selected = pack('A', 'a');
    const { client, service, store } = clientWith([selected], selected);
    await client.loadAllThemePacks();
    await client.selectTheme(selected);
    await client.uninstallThemePack(selected);
    expect(service.selectTheme).toHaveBeenLastCalledWith(null);
    expect(store.get(themePackListAtom)).toEqual([]);
    expect(store.get(currentThemeAtom)).toBeNull();
  });
});
