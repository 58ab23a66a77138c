// The backup service on the main window's own services.
import { APP_CONFIG_KEY, type AppConfigService } from '../app-config';
import { invoke } from '../bridge';
import { MUSIC_SHEET_KEY, type MusicSheetService } from '../music-sheet';
import { getService, type ServiceKey } from '../registry';
import { canWriteBody, readLargeTextFile, writeBodyFile, writeTextFile } from '../storage';
import { getShell } from '../shell';
import { readBackupOffThread, readServerBackupOffThread } from './read-off-thread';
import { BackupService, type BackupDeps } from './service';

function required<T>(key: ServiceKey): T {
  const service = getService<T>(key);
  if (!service) throw new Error(`service ${key} is not installed`);
  return service;
}

export function createBackupService(overrides: Partial<BackupDeps> = {}): BackupService {
  return new BackupService({
    sheets: () => required<MusicSheetService>(MUSIC_SHEET_KEY),
    fetchConfig: async () =>
      ((await getService<AppConfigService>(APP_CONFIG_KEY)?.syncConfig()) ?? {}) as Record<string, unknown>,
    onConfigUpdate: (listener) =>
      getService<AppConfigService>(APP_CONFIG_KEY)?.onConfigUpdate((patch) => listener(patch)),
    invoke: (command, args) => invoke(command, args),
    readFile: readLargeTextFile,
    readBackupOffThread,
    readServerBackupOffThread,
    answerFetcher: () => getShell()?.fetchAnswer?.bind(getShell()),
    bodySender: () => getShell()?.invokeWithBody?.bind(getShell()),
    writeFile: writeTextFile,
    bodyWriter: () => (canWriteBody() ? writeBodyFile : undefined),
    storage: localStorage,
    visibility: {
      hidden: () => document.visibilityState === 'hidden',
      onChange: (listener) => document.addEventListener('visibilitychange', listener),
    },
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    ...overrides,
  });
}
