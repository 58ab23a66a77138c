import { useEffect, useState } from 'react';
import {
  APP_CONFIG_KEY,
  copyDefaultConfig,
  type AppConfig,
  type AppConfigService,
  type ConfigPatch,
  type ConfigResetNotice,
  type ConfigSource,
} from '@infra/app-config';
import { getService } from '@infra/index';

export type ConfigCallback = (patch: ConfigPatch, config: AppConfig, source: ConfigSource) => void;
/** A patch the host could not write, with its error text. */
export type WriteFailureCallback = (patch: ConfigPatch, error: string) => void;

function requireService(): AppConfigService {
  const service = getService<AppConfigService>(APP_CONFIG_KEY);
  if (!service) throw new Error(`service ${APP_CONFIG_KEY} is not installed`);
  return service;
}

// The merged configuration of one window: defaults, the file, then every announced patch.
export class AppConfigClient {
  initialized = false;
  config: AppConfig = {};
  private readonly updateCallbacks = new Set<ConfigCallback>();
  private readonly failureCallbacks = new Set<WriteFailureCallback>();

  constructor(private readonly service: () => AppConfigService = requireService) {}

  async setup(): Promise<void> {
    this.initialized = true;
    this.config = await this.service().syncConfig();
    this.notify(this.config, 'main');
    this.service().onConfigUpdate((patch, source) => {
      this.config = { ...copyDefaultConfig(), ...this.config, ...patch };
      this.notify(patch, source);
    });
  }

  getConfig(): AppConfig {
    return this.config;
  }

  getConfigByKey<T = unknown>(key: string): T | undefined {
    return this.config[key] as T | undefined;
  }

  // A change the host did not write must not look saved: the window goes back to what the file
  // holds for those keys, and whoever shows failures hears of it.
  setConfig(patch: ConfigPatch): void {
    void Promise.resolve(this.service().setConfig(patch)).then(async (error) => {
      if (typeof error !== 'string') return;
      await this.restoreStored(Object.keys(patch));
      for (const callback of Array.from(this.failureCallbacks)) callback(patch, error);
    });
  }

  /** What the host found damaged and reset, once; null when there is nothing. */
  takeResetNotice(): Promise<ConfigResetNotice | null> {
    return this.service().takeResetNotice();
  }

  onWriteFailed(callback: WriteFailureCallback): () => void {
    this.failureCallbacks.add(callback);
    return () => this.failureCallbacks.delete(callback);
  }

  private async restoreStored(keys: string[]): Promise<void> {
    const stored = await this.service().syncConfig();
    const restored: ConfigPatch = {};
    for (const key of keys) restored[key] = stored[key];
    this.config = { ...this.config, ...restored };
    this.notify(restored, 'main');
  }

  reset(): void {
    this.service().reset();
    this.config = copyDefaultConfig();
    this.notify(this.config, 'main');
  }

  onConfigUpdated(callback: ConfigCallback): void {
    this.updateCallbacks.add(callback);
  }

  offConfigUpdated(callback: ConfigCallback): void {
    this.updateCallbacks.delete(callback);
  }

  // A throwing callback stops the rest: the error belongs to whoever caused the notice.
  private notify(patch: ConfigPatch, source: ConfigSource): void {
    for (const callback of Array.from(this.updateCallbacks)) callback(patch, this.config, source);
  }
}

export const appConfigClient = new AppConfigClient();

export function useAppConfig<T = unknown>(
  key: string,
  client: AppConfigClient = appConfigClient,
): [T | undefined, (value: T) => void] {
  const [value, setValue] = useState<T | undefined>(() => client.getConfigByKey<T>(key));
  useEffect(() => {
    // A new key or client must show its current value before the first update arrives.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setValue(client.getConfigByKey<T>(key));
    const callback: ConfigCallback = (patch) => {
      if (Object.prototype.hasOwnProperty.call(patch, key)) setValue(patch[key] as T);
    };
    client.onConfigUpdated(callback);
    return () => client.offConfigUpdated(callback);
  }, [key, client]);
  const set = (next: T) => client.setConfig({ [key]: next });
  return [value, set];
}
