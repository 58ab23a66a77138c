// The plugin manager as the main window runs it: real worker hosts, the host's files, the
// configuration and logger services.
import { APP_CONFIG_KEY, type AppConfigService } from '@infra/app-config';
import { LOGGER_KEY, getService, installService, invoke, type LoggerService } from '@infra/index';
import { MUSIC_SHEET_KEY, type MusicSheetService } from '@infra/music-sheet';
import { createLxWorkerHost } from '../worker-host';
import { createLocalPlugin } from './local-plugin';
import { mediaMetaAccess } from './media-meta-access';
import { PluginManager } from './plugin-manager';

export const PLUGIN_MANAGER_KEY = '@infra/plugin-manager' as const;

// The web view may reach the relay on this machine; a script's lyric address must not.
async function fetchText(url: string, timeoutMs: number): Promise<string | null> {
  if (!url.startsWith('https://')) return null;
  const response = await fetch(url, { signal: AbortSignal.timeout(timeoutMs) });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
}

export function createPluginManager(): PluginManager {
  const config = () => getService<AppConfigService>(APP_CONFIG_KEY);
  return new PluginManager({
    invoke: (command, args) => invoke(command, args),
    createHost: (hooks) => createLxWorkerHost(hooks),
    readConfig: async (key) => ((await config()?.syncConfig()) as Record<string, unknown> | undefined)?.[key],
    writeConfig: (key, value) => config()?.setConfigByKey(key, value),
    log: (entry) => getService<LoggerService>(LOGGER_KEY)?.log(entry),
    localPlugin: createLocalPlugin(),
    mediaMeta: mediaMetaAccess,
    getRawMusicItem: async (platform, id) => {
      const sheets = getService<MusicSheetService>(MUSIC_SHEET_KEY);
      const raw = sheets ? await sheets.getRawMusicItem(platform, id) : null;
      return (raw as Record<string, unknown> | null) ?? null;
    },
    fetchText,
    storage: typeof localStorage === 'undefined' ? undefined : localStorage,
  });
}

/** The operations other parts of the window call, under the manager's service key. */
export function pluginManagerService(manager: PluginManager) {
  return {
    whenReady: () => manager.ready,
    whenOpened: () => manager.opened,
    /** The sources known so far, their settings and the active script, while scripts still join. */
    currentState: () => ({
      plugins: manager.getAllPlugins(),
      meta: manager.getAllPluginMeta(),
      activeSourceHash: manager.activeHash(),
    }),
    callPluginMethod: manager.callPluginMethod.bind(manager),
    installPlugin: manager.installPlugin.bind(manager),
    installPluginFromCode: manager.installPluginFromCode.bind(manager),
    uninstallPlugin: manager.uninstallPlugin.bind(manager),
    updatePlugin: manager.updatePlugin.bind(manager),
    updateAllPlugins: manager.updateAllPlugins.bind(manager),
    getAllPlugins: async () => {
      await manager.ready;
      return manager.getAllPlugins();
    },
    getPluginByPlatform: async (platform: string) => {
      await manager.ready;
      return manager.getPluginByPlatform(platform);
    },
    setActiveSourceHash: manager.setActiveSourceHash.bind(manager),
    getActiveSourceHash: manager.getActiveSourceHash.bind(manager),
    setPluginMeta: manager.setPluginMeta.bind(manager),
    batchSetPluginMeta: manager.batchSetPluginMeta.bind(manager),
    getAllPluginMeta: async () => {
      await manager.ready;
      return manager.getAllPluginMeta();
    },
    getCachedPlugins: () => manager.getCachedPlugins(),
    getLyric: manager.getLyric.bind(manager),
    getMediaSource: manager.getMediaSource.bind(manager),
    onPluginListChanged: manager.onPluginListChanged.bind(manager),
    onPluginUpdateAlert: manager.onPluginUpdateAlert.bind(manager),
  };
}

export type PluginManagerService = ReturnType<typeof pluginManagerService>;

let installed: PluginManagerService | null = null;

/** Starts the main window's plugin manager once and registers it. */
export function installPluginManager(): PluginManagerService {
  if (installed) return installed;
  installed = pluginManagerService(createPluginManager());
  installService(PLUGIN_MANAGER_KEY, installed);
  return installed;
}
