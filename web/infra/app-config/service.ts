import { invoke, listen } from '../bridge';
import {
  conformConfig,
  copyDefaultConfig,
  type AppConfig,
  type ConfigPatch,
  type ConfigSource,
} from './default-config';

export type ConfigResetNotice = {
  settingsKeptAt: string | null;
  /** Where the file was copied before bytes in it that are no UTF-8 were read as U+FFFD. */
  repairedKeptAt: string | null;
  secretsKeptAt: string | null;
  defaulted: string[];
  defaultedKeptAt: string | null;
};

export type ConfigListener = (patch: ConfigPatch, source: ConfigSource) => void;

interface UpdatePayload {
  patch?: ConfigPatch | null;
  source?: ConfigSource;
}

function dispatch(
  listeners: Set<ConfigListener>,
  patch: ConfigPatch,
  source: ConfigSource,
  text: string,
): void {
  for (const listener of Array.from(listeners)) {
    try {
      listener(patch, source);
    } catch (error) {
      console.error(text, error);
    }
  }
}

function errorText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return 'unknown error';
}

// The window's view of the host's configuration file: commands out, "app-config-update" in.
export function createAppConfigService() {
  const listeners = new Set<ConfigListener>();

  listen<UpdatePayload | null>('app-config-update', (payload) => {
    if (!payload || !payload.patch || typeof payload.patch !== 'object') return;
    dispatch(
      listeners,
      conformConfig(payload.patch),
      payload.source ?? 'tauri',
      '[appConfig] listener error:',
    );
  }).catch((error: unknown) => console.error('[appConfig] failed to subscribe to app-config-update:', error));

  const service = {
    async syncConfig(): Promise<AppConfig> {
      try {
        const stored = await invoke<unknown>('app_config_sync');
        const overlay =
          stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as AppConfig) : {};
        return { ...copyDefaultConfig(), ...conformConfig(overlay) };
      } catch (error) {
        console.error('[appConfig] sync failed:', error);
        return copyDefaultConfig();
      }
    },
    /**
     * What the host found damaged and reset, once per damage: where it kept a settings file or a
     * secrets file it could not read, and the settings whose values were too long to use (with where
     * it kept a copy of the file that held them). Null
     * when there is nothing to tell.
     */
    async takeResetNotice(): Promise<ConfigResetNotice | null> {
      const notice = await invoke<Record<string, unknown> | null>('app_config_reset_notice');
      if (!notice || typeof notice !== 'object') return null;
      const text = (value: unknown) => (typeof value === 'string' ? value : null);
      const defaulted = Array.isArray(notice.defaulted)
        ? notice.defaulted.filter((key): key is string => typeof key === 'string')
        : [];
      return {
        settingsKeptAt: text(notice.movedTo),
        repairedKeptAt: text(notice.repairedKeptAt),
        secretsKeptAt: text(notice.secretsMovedTo),
        defaulted,
        defaultedKeptAt: text(notice.defaultedKeptAt),
      };
    },
    /** Settles with null once the host has written the patch, or with the host's error text. */
    setConfig(patch: ConfigPatch): Promise<string | null> {
      dispatch(listeners, patch, 'renderer', '[appConfig] local dispatch error:');
      return invoke('app_config_set', { config: patch }).then(
        () => null,
        (error: unknown) => {
          console.error('[appConfig] set failed:', error);
          return errorText(error);
        },
      );
    },
    setConfigByKey(key: string, value: unknown): Promise<string | null> {
      return service.setConfig({ [key]: value });
    },
    reset(): void {
      dispatch(listeners, copyDefaultConfig(), 'renderer', '[appConfig] reset dispatch error:');
      invoke('app_config_reset').catch((error: unknown) => console.error('[appConfig] reset failed:', error));
    },
    onConfigUpdate(listener: ConfigListener): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
  return service;
}

export type AppConfigService = ReturnType<typeof createAppConfigService>;
export const APP_CONFIG_KEY = '@infra/app-config' as const;
