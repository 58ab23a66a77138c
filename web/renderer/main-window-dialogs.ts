// Dialogs of features the first frame does not show. Each loads its feature when it is first
// opened: together they would double the code the first frame waits for.
import { lazy } from 'react';
import type { ModalView } from './overlays';

function onFirstOpen<Name extends string>(
  load: () => Promise<Record<Name, ModalView>>,
  ...names: Name[]
): Record<string, ModalView> {
  return Object.fromEntries(
    names.map((name) => [name, lazy(() => load().then((feature) => ({ default: feature[name] })))]),
  );
}

export const mainWindowDialogs: Record<string, ModalView> = {
  ...onFirstOpen(() => import('./features/legacy-migration'), 'LegacyMigrationModal'),
  ...onFirstOpen(
    () => import('./features/plugins'),
    'PluginInstallModal',
    'PluginImportModal',
    'PluginUserVariableModal',
    'PluginDescriptionModal',
    'PluginSourceRedirectModal',
  ),
  ...onFirstOpen(() => import('./features/fullscreen-player'), 'SearchLyricModal'),
  ...onFirstOpen(() => import('./features/local-music'), 'ScanFolderModal'),
  ...onFirstOpen(() => import('./features/settings'), 'BackupProgressModal'),
  ...onFirstOpen(() => import('./features/updates'), 'UpdateModal'),
  ...onFirstOpen(() => import('./features/theme'), 'ThemeDetailModal'),
};
