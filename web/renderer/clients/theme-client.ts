import { atom, getDefaultStore, useAtomValue } from 'jotai';
import {
  DEFAULT_LOOK_EVENT,
  getService,
  listen,
  THEMEPACK_KEY,
  type ThemePack,
  type ThemePackService,
} from '@infra/index';

import { appConfigClient } from './app-config-client';

type Store = ReturnType<typeof getDefaultStore>;

// The choice lives in the settings file: the web view's own storage may lose a write on a full
// disk without a word, while the host's refusal of a settings write is told to the user.
export const THEME_SELECTION_KEY = 'theme.selection';

type Selection = { path: string; hash: string } | null;

function selectionOf(pack: ThemePack | null): Selection {
  return pack ? { path: pack.path, hash: pack.hash } : null;
}

function storedSelection(value: unknown): Selection | undefined {
  if (value === null) return null;
  const record = value as { path?: unknown; hash?: unknown } | undefined;
  if (record && typeof record.path === 'string' && typeof record.hash === 'string')
    return { path: record.path, hash: record.hash };
  return undefined;
}

export const currentThemeAtom = atom<ThemePack | null>(null);
export const themePackListAtom = atom<ThemePack[]>([]);

const collator = new Intl.Collator('zh-CN');

function sortPacks(packs: readonly ThemePack[]): ThemePack[] {
  return [...packs].sort((a, b) => Number(b.builtin) - Number(a.builtin) || collator.compare(a.name, b.name));
}

export interface RemoteInstallOptions {
  /** The hash of the installed pack this one updates. */
  replaceHash?: string;
  /** The archive's SHA-256 digest as the store lists it. */
  sha256?: string;
}

// The main window's view of the theme-pack service: the current pack and the pack list, kept in
// atoms for the theme page.
export class ThemeClient {
  private loading: Promise<void> | null = null;

  constructor(
    private readonly service: () => ThemePackService | undefined = () =>
      getService<ThemePackService>(THEMEPACK_KEY),
    private readonly store: Store = getDefaultStore(),
    private readonly config: Pick<typeof appConfigClient, 'getConfigByKey' | 'setConfig'> = appConfigClient,
  ) {}

  private keepSelection(pack: ThemePack | null): void {
    this.config.setConfig({ [THEME_SELECTION_KEY]: selectionOf(pack) });
  }

  private required(): ThemePackService {
    const service = this.service();
    if (!service) throw new Error(`service ${THEMEPACK_KEY} is not installed`);
    return service;
  }

  get current(): ThemePack | null {
    return this.store.get(currentThemeAtom);
  }

  get list(): ThemePack[] {
    return this.store.get(themePackListAtom);
  }

  // A pack that cannot be applied leaves the default look; it never holds up the window.
  async setup(): Promise<void> {
    // A later launch with "--default-theme" reaches this window through the host.
    void listen(DEFAULT_LOOK_EVENT, () => {
      this.selectTheme(null).catch((error: unknown) => {
        console.error('[theme] the default look could not be restored:', error);
      });
    }).catch(() => undefined);
    try {
      const stored = storedSelection(this.config.getConfigByKey(THEME_SELECTION_KEY));
      const pack = await this.required().initCurrentTheme(stored);
      this.store.set(currentThemeAtom, pack);
      // What was applied: a pack gone or changed since, the default look asked for at start, or
      // a choice the settings file did not hold yet.
      const applied = selectionOf(pack);
      const differs =
        stored === undefined ? applied !== null : JSON.stringify(stored) !== JSON.stringify(applied);
      if (differs) this.keepSelection(pack);
    } catch (error) {
      console.error('[theme] the selected theme could not be applied:', error);
    }
  }

  async selectTheme(pack: ThemePack | null): Promise<void> {
    await this.required().selectTheme(pack);
    this.store.set(currentThemeAtom, pack);
    this.keepSelection(pack);
  }

  async loadAllThemePacks(): Promise<void> {
    this.store.set(themePackListAtom, sortPacks(await this.required().loadAllThemePacks()));
  }

  ensureLoaded(): Promise<void> {
    if (!this.loading) {
      this.loading = this.loadAllThemePacks().finally(() => {
        this.loading = null;
      });
    }
    return this.loading;
  }

  async installThemePack(path: string): Promise<ThemePack | null> {
    const pack = await this.required().installThemePack(path);
    if (pack) this.store.set(themePackListAtom, sortPacks([...this.list, pack]));
    return pack;
  }

  async installThemePackFromDirectory(path: string, replaceHash?: string): Promise<ThemePack | null> {
    const pack = await this.required().installThemePackFromDirectory(path);
    if (pack) await this.finalise(pack, replaceHash);
    return pack;
  }

  async installRemoteThemePack(
    address: string,
    options: RemoteInstallOptions = {},
  ): Promise<ThemePack | null> {
    const pack = await this.required().installRemoteThemePack(address, options.sha256);
    if (pack) await this.finalise(pack, options.replaceHash);
    return pack;
  }

  async uninstallThemePack(pack: ThemePack): Promise<void> {
    if (pack.builtin) return;
    await this.required().uninstallThemePack(pack);
    this.store.set(
      themePackListAtom,
      this.list.filter((entry) => entry.path !== pack.path),
    );
    if (this.current?.path === pack.path) await this.selectTheme(null);
  }

  resolveBundledResUrl(path: string): string | null {
    try {
      return this.required().resolveBundledResUrl(path);
    } catch {
      return null;
    }
  }

  // An update replaces the installed pack it was made for; the selection follows it.
  private async finalise(pack: ThemePack, replaceHash?: string): Promise<void> {
    const old = replaceHash === undefined ? undefined : this.list.find((entry) => entry.hash === replaceHash);
    if (!old || old.builtin) {
      this.store.set(themePackListAtom, sortPacks([...this.list, pack]));
      return;
    }
    try {
      await this.required().uninstallThemePack(old);
      this.store.set(
        themePackListAtom,
        sortPacks(this.list.map((entry) => (entry.path === old.path ? pack : entry))),
      );
      if (this.current?.path === old.path) await this.selectTheme(pack);
    } catch {
      await this.loadAllThemePacks();
    }
  }
}

export const themeClient = new ThemeClient();

export function useCurrentTheme(): ThemePack | null {
  return useAtomValue(currentThemeAtom);
}

export function useThemePacks(): ThemePack[] {
  return useAtomValue(themePackListAtom);
}
