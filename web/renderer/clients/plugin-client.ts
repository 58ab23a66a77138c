import { atom, getDefaultStore } from 'jotai';
import { getService, invoke } from '@infra/index';
import {
  LOCAL_PLATFORM,
  PLUGIN_MANAGER_KEY,
  checkPluginSource,
  checkPluginsAvailability,
  type CallPluginMethodOptions,
  type CheckCounts,
  type GetMediaSourceOptions,
  type MusicItemLike,
  type PluginDelegate,
  type PluginManagerService,
  type PluginMeta,
  type PluginMetaMap,
  type InstallOptions,
  type PluginOperationResult,
  type SourceCheckResult,
  type UpdateAlert,
} from '@web/sources/plugin-manager';
import { i18nClient } from './i18n-client';
import { rendererLogger } from './logger';

type Store = ReturnType<typeof getDefaultStore>;

export const pluginListAtom = atom<PluginDelegate[]>([]);
export const pluginMetaAtom = atom<PluginMetaMap>({});
export const pluginCheckAtom = atom<Record<string, SourceCheckResult>>({});
export const activeSourceHashAtom = atom<string>('');

const NOT_SUPPORTED = 'Not supported in current environment';

function byOrder(list: readonly PluginDelegate[], meta: PluginMetaMap): PluginDelegate[] {
  const order = (delegate: PluginDelegate) => meta[delegate.hash]?.order ?? Infinity;
  return list
    .map((delegate, index) => ({ delegate, index }))
    .sort((a, b) => order(a.delegate) - order(b.delegate) || a.index - b.index)
    .map((entry) => entry.delegate);
}

// The main window's view of the plugin manager: the delegate list, their settings, the source
// checks and the active script, kept in atoms for the pages.
export class PluginClient {
  private setupDone: Promise<void> | null = null;
  private readyResolve: () => void = () => {};
  private readonly ready = new Promise<void>((resolve) => {
    this.readyResolve = resolve;
  });

  constructor(
    private readonly service: () => PluginManagerService | undefined = () =>
      getService<PluginManagerService>(PLUGIN_MANAGER_KEY),
    private readonly store: Store = getDefaultStore(),
  ) {}

  private required(): PluginManagerService {
    const service = this.service();
    if (!service) throw new Error(`service ${PLUGIN_MANAGER_KEY} is not installed`);
    return service;
  }

  setup(): Promise<void> {
    this.setupDone ??= this.load();
    return this.setupDone;
  }

  whenReady(): Promise<void> {
    return this.ready;
  }

  // Ready once the service knows its stored scripts, not when their workers have started: the
  // window must not wait for a slow or hung script. Sources join the list as they announce, and
  // the settings and the active script are read again once every script has answered.
  private async load(): Promise<void> {
    try {
      const service = this.required();
      const cached = service.getCachedPlugins();
      if (cached) this.store.set(pluginListAtom, cached);
      // Installing or removing a script can change the active source inside the service.
      service.onPluginListChanged((list) => {
        this.store.set(pluginListAtom, list);
        void this.followActiveSource(service);
        void this.followMeta(service);
      });
      await service.whenOpened();
      const { plugins, meta, activeSourceHash } = service.currentState();
      this.mirror(plugins, meta, activeSourceHash);
      void service.whenReady().then(() => this.reload(service));
    } catch (error) {
      console.error('[PluginManager Renderer] Failed to load initial data:', error);
    } finally {
      this.readyResolve();
    }
  }

  private async reload(service: PluginManagerService): Promise<void> {
    try {
      const [list, meta, active] = await Promise.all([
        service.getAllPlugins(),
        service.getAllPluginMeta(),
        service.getActiveSourceHash(),
      ]);
      this.mirror(list, meta, active);
    } catch (error) {
      console.error('[PluginManager Renderer] Failed to load initial data:', error);
    }
  }

  private mirror(list: PluginDelegate[], meta: PluginMetaMap, active: string): void {
    this.store.set(pluginListAtom, list);
    this.store.set(pluginMetaAtom, { ...meta });
    const fallback = list.find((delegate) => delegate.hash !== LOCAL_PLATFORM)?.sourceHash ?? '';
    this.store.set(activeSourceHashAtom, active || fallback);
  }

  // The service writes meta of its own with list changes: where a new script came from, and a
  // script it switched off.
  private async followMeta(service: PluginManagerService): Promise<void> {
    try {
      this.store.set(pluginMetaAtom, { ...(await service.getAllPluginMeta()) });
    } catch {
      // the atom keeps what it had
    }
  }

  private async followActiveSource(service: PluginManagerService): Promise<void> {
    try {
      const active = await service.getActiveSourceHash();
      if (active) this.store.set(activeSourceHashAtom, active);
    } catch (error) {
      console.error('[PluginManager Renderer] Failed to read the active source:', error);
    }
  }

  callPluginMethod(options: CallPluginMethodOptions): Promise<unknown> {
    return this.required().callPluginMethod(options);
  }

  onPluginUpdateAlert(listener: (alert: UpdateAlert) => void): () => void {
    return this.required().onPluginUpdateAlert(listener);
  }

  installPlugin(source: string, options?: InstallOptions): Promise<PluginOperationResult> {
    return this.required().installPlugin(source, options);
  }

  installPluginFromCode(
    code: string,
    fileName?: string,
    options?: InstallOptions,
  ): Promise<PluginOperationResult> {
    const service = this.service();
    if (!service?.installPluginFromCode) return Promise.resolve({ success: false, message: NOT_SUPPORTED });
    return service.installPluginFromCode(code, fileName, options);
  }

  uninstallPlugin(hash: string): Promise<PluginOperationResult> {
    return this.required().uninstallPlugin(hash);
  }

  updatePlugin(hash: string): Promise<PluginOperationResult> {
    return this.required().updatePlugin(hash);
  }

  updateAllPlugins(): Promise<{ updated: number; failed: number }> {
    return this.required().updateAllPlugins();
  }

  async setActiveSourceHash(sourceHash: string): Promise<void> {
    this.store.set(activeSourceHashAtom, sourceHash);
    await this.required().setActiveSourceHash(sourceHash);
  }

  getActiveSourceHash(): string {
    return this.store.get(activeSourceHashAtom);
  }

  async setPluginMeta(hash: string, patch: Partial<PluginMeta>): Promise<void> {
    await this.required().setPluginMeta(hash, patch);
    const meta = this.store.get(pluginMetaAtom);
    this.store.set(pluginMetaAtom, { ...meta, [hash]: { ...meta[hash], ...patch } });
  }

  async batchSetPluginMeta(
    changes: readonly { hash: string; meta: Partial<PluginMeta> }[],
    options: { throwOnError?: boolean } = {},
  ): Promise<void> {
    const previous = this.store.get(pluginMetaAtom);
    const next = { ...previous };
    for (const { hash, meta } of changes) next[hash] = { ...next[hash], ...meta };
    this.store.set(pluginMetaAtom, next);
    try {
      await this.required().batchSetPluginMeta(changes);
    } catch (error) {
      console.error('[PluginManager Renderer] batchSetPluginMeta failed, rolling back:', error);
      this.store.set(pluginMetaAtom, previous);
      if (options.throwOnError) throw error;
    }
  }

  getPlugins(): PluginDelegate[] {
    return this.store.get(pluginListAtom);
  }

  getPluginMeta(): PluginMetaMap {
    return this.store.get(pluginMetaAtom);
  }

  getPluginByHash(hash: string): PluginDelegate | undefined {
    return this.getPlugins().find((delegate) => delegate.hash === hash);
  }

  private isEnabled(delegate: PluginDelegate): boolean {
    return this.getPluginMeta()[delegate.hash]?.enabled !== false;
  }

  getPluginByPlatform(platform: string): PluginDelegate | undefined {
    const all = this.getPlugins().filter(
      (delegate) => delegate.platform === platform || delegate.lxSourceKey === platform,
    );
    const active = this.getActiveSourceHash();
    return (
      all.find((delegate) => active && delegate.sourceHash === active) ??
      all.find((delegate) => this.isEnabled(delegate)) ??
      all[0]
    );
  }

  /**
   * The source serving the platform once it has joined the list, or none once every stored script
   * has answered: right after start-up the scripts' workers may still be starting, and a track
   * asked for meanwhile must wait for its source rather than be found to have none.
   */
  async waitForPluginByPlatform(platform: string): Promise<PluginDelegate | undefined> {
    const found = this.getPluginByPlatform(platform);
    if (found) return found;
    const service = this.service();
    if (!service) return undefined;
    await new Promise<void>((resolve) => {
      const stop = this.store.sub(pluginListAtom, () => {
        if (!this.getPluginByPlatform(platform)) return;
        stop();
        resolve();
      });
      const answered = () => {
        stop();
        resolve();
      };
      void service.whenReady().then(answered, answered);
    });
    return this.getPluginByPlatform(platform);
  }

  getSupportedPlugin(method: string, onlyEnabled = true): PluginDelegate[] {
    return this.getPlugins().filter(
      (delegate) => delegate.supportedMethod.includes(method) && (!onlyEnabled || this.isEnabled(delegate)),
    );
  }

  getSortedSupportedPlugin(method: string, onlyEnabled = true): PluginDelegate[] {
    return byOrder(this.getSupportedPlugin(method, onlyEnabled), this.getPluginMeta());
  }

  getSearchablePlugins(searchType: string, onlyEnabled = true): PluginDelegate[] {
    return this.getSupportedPlugin('search', onlyEnabled).filter(
      (delegate) =>
        !searchType || !delegate.supportedSearchType || delegate.supportedSearchType.includes(searchType),
    );
  }

  getSortedSearchablePlugins(searchType: string, onlyEnabled = true): PluginDelegate[] {
    return byOrder(this.getSearchablePlugins(searchType, onlyEnabled), this.getPluginMeta());
  }

  isSupportFeatureMethod(platform: string, method: string): boolean {
    if (!platform) return false;
    return (
      this.getPlugins()
        .find((delegate) => delegate.platform === platform)
        ?.supportedMethod.includes(method) ?? false
    );
  }

  getPluginPrimaryKey(item: MusicItemLike): string[] {
    return this.getPlugins().find((delegate) => delegate.platform === item.platform)?.primaryKey ?? [];
  }

  checkPluginsAvailability(hashes: readonly string[]): Promise<CheckCounts> {
    const service = this.required();
    return checkPluginsAvailability(
      hashes,
      (hash) =>
        checkPluginSource(hash, {
          delegate: (wanted) => this.getPluginByHash(wanted),
          callPluginMethod: (options) => service.callPluginMethod(options),
          getMediaSource: (options) => service.getMediaSource(options),
          invoke: (command, args) => invoke(command, args),
          translate: (key, values) => i18nClient.t(key, values),
          warn: (...messages) => rendererLogger.warn(...messages),
        }),
      (hash, result) =>
        this.store.set(pluginCheckAtom, { ...this.store.get(pluginCheckAtom), [hash]: result }),
    );
  }

  readonly adapters = {
    getMediaSource: (options: GetMediaSourceOptions) => this.required().getMediaSource(options),
    getLyric: (musicItem: MusicItemLike) => this.required().getLyric(musicItem),
  };
}

export const pluginClient = new PluginClient();
