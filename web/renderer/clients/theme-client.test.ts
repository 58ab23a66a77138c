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

function clientWith(packs: ThemePack[], newPack: ThemePack) {
  const service = {
    initCurrentTheme: vi.fn(async () => null),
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
  return { client: new ThemeClient(() => service, store), service, store };
}

describe('theme client', () => {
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
