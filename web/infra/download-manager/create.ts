// The download queue as the main window runs it, on the window's own services.
import { nanoid } from 'nanoid';
import { APP_CONFIG_KEY, type AppConfigService } from '../app-config';
import { globalContext } from '../global-context';
import { MEDIA_META_KEY, type MediaMetaStore } from '../media-meta';
import { MUSIC_SHEET_KEY, type MusicSheetService } from '../music-sheet';
import { getService } from '../registry';
import { JsonFileStore, userDataPath } from '../storage';
import { DownloadManager, type DownloadManagerDeps, type TaskDocument } from './manager';
import type { DownloadSources } from './types';

const TASKS_FILE = 'ulvo-player-data/download-tasks.json';
// Tens of thousands of tasks, each a song and its progress, stay far below this.
const TASKS_MAX_BYTES = 64 * 1024 * 1024;
// Registered by the sources' plugin manager once the main window starts it.
const PLUGIN_MANAGER_KEY = '@infra/plugin-manager';

export function createDownloadManager(overrides: Partial<DownloadManagerDeps> = {}): DownloadManager {
  const deps: DownloadManagerDeps = {
    tasksFile: new JsonFileStore<TaskDocument>(
      () => userDataPath(TASKS_FILE),
      () => ({ tasks: [] }),
      { maxBytes: TASKS_MAX_BYTES, label: '下载任务' },
    ),
    readConfig: async () =>
      ((await getService<AppConfigService>(APP_CONFIG_KEY)?.syncConfig()) as
        Record<string, unknown> | undefined) ?? {},
    appPath: () => globalContext.appPath,
    sheets: () => getService<MusicSheetService>(MUSIC_SHEET_KEY),
    meta: () => getService<MediaMetaStore>(MEDIA_META_KEY),
    sources: () => getService<DownloadSources>(PLUGIN_MANAGER_KEY),
    newId: () => nanoid(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    ...overrides,
  };
  return new DownloadManager(deps);
}
