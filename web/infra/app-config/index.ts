export { DEFAULT_CONFIG, conformConfig, conformValue, copyDefaultConfig } from './default-config';
export type { AppConfig, ConfigPatch, ConfigSource } from './default-config';
export { createAppConfigService, APP_CONFIG_KEY } from './service';
export type { AppConfigService, ConfigListener, ConfigResetNotice } from './service';
