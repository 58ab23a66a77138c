export { ShortcutManager, shortcutManager } from './shortcut-manager';
export type { ShortcutCommandSink, ShortcutConfig } from './shortcut-manager';
export {
  SHORTCUT_ACTIONS,
  asShortcutTable,
  localBindings,
  localKeysOf,
  normalizeBinding,
} from './shortcut-bindings';
export type { ShortcutAction, ShortcutEntry, ShortcutTable } from './shortcut-bindings';
export {
  formatBinding,
  recordedKeyNames,
  withClearedBinding,
  withRecordedBinding,
} from './shortcut-recording';
export { ShortcutCell } from './shortcut-cell';
export type { ShortcutCellProps } from './shortcut-cell';
