export { createLocalPlugin } from './local-plugin';
export type {
  CrossSourceMatch,
  FindAcrossPlugins,
  LocalPlugin,
  LocalPluginHost,
  LocalPluginOptions,
  MusicItem,
  PluginMethodCall,
} from './local-plugin';
