import { invoke, listen } from './bridge';
import { getShell } from './shell';

export interface LyricSwitches {
  enabled: boolean;
  alwaysOnTop: boolean;
  locked: boolean;
}

export interface DialogFilter {
  name?: string | null;
  extensions?: string[] | null;
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  properties?: string[];
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  canCreateDirectories?: boolean;
}

export interface OpenDialogResult {
  canceled: boolean;
  filePaths: string[];
}

export interface SaveDialogResult {
  canceled: boolean;
  filePath?: string;
}

// Callers only ever see "chosen" or "cancelled": a failed dialog counts as cancelled.
async function showOpenDialog(options?: OpenDialogOptions): Promise<OpenDialogResult> {
  try {
    const reply = await invoke<unknown>('show_open_dialog', { options });
    if (reply === null || reply === undefined) return { canceled: true, filePaths: [] };
    return { canceled: false, filePaths: Array.isArray(reply) ? (reply as string[]) : [reply as string] };
  } catch {
    return { canceled: true, filePaths: [] };
  }
}

async function showSaveDialog(options?: SaveDialogOptions): Promise<SaveDialogResult> {
  try {
    const reply = await invoke<string | null>('show_save_dialog', { options });
    if (reply === null || reply === undefined) return { canceled: true };
    return { canceled: false, filePath: reply };
  } catch {
    return { canceled: true };
  }
}

/** What `check_app_update` answers: the running version and, when one is offered, the release. */
export interface UpdateInfo {
  version: string;
  update?: UpdateDetails;
}

export interface UpdateDetails {
  version: string;
  changeLog: string[];
  /** A package whose signature passed is held for this version. */
  ready: boolean;
}

export interface UpdateProgress {
  version: string;
  stage: 'downloading' | 'verifying';
  downloadedBytes: number;
  totalBytes: number | null;
  attempt: number;
}

export const UPDATE_PROGRESS_EVENT = 'app-update-progress';
const DESKTOP_ONLY = '应用内更新仅在桌面应用中可用';

async function checkUpdate(): Promise<UpdateInfo> {
  const info = getShell() ? await invoke<UpdateInfo | null>('check_app_update') : null;
  if (info === null || info === undefined) throw new Error(DESKTOP_ONLY);
  return info;
}

// Notices of another version (an older download still reporting) never reach the callback.
async function downloadUpdate(
  version: string,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> {
  if (!getShell()) throw new Error(DESKTOP_ONLY);
  let passing = true;
  const unlisten = await listen<UpdateProgress>(UPDATE_PROGRESS_EVENT, (progress) => {
    if (passing && progress?.version === version) onProgress(progress);
  });
  try {
    await invoke('download_app_update', { version });
  } finally {
    passing = false;
    await unlisten();
  }
}

async function installUpdate(version: string): Promise<void> {
  if (!getShell()) throw new Error(DESKTOP_ONLY);
  await invoke('install_app_update', { version });
}

function fireAndForget(command: string, args?: Record<string, unknown>): void {
  invoke(command, args).catch((error: unknown) => console.error(`[system-util] ${command} failed:`, error));
}

export function createSystemUtil() {
  return {
    exitApp: () => fireAndForget('exit_app'),
    restartApp: () => fireAndForget('restart_app'),
    getCacheSize: async (): Promise<number> => {
      try {
        const size = await invoke<number | null>('get_cache_size');
        return typeof size === 'number' ? size : 0;
      } catch {
        return 0;
      }
    },
    clearCache: () => fireAndForget('clear_cache'),
    minimizeWindow: (skipTaskBar?: boolean) => fireAndForget('minimize_window', { skipTaskBar }),
    showMainWindow: () => fireAndForget('show_main_window'),
    toggleMaximize: () => fireAndForget('toggle_maximize'),
    toggleVisible: () => fireAndForget('toggle_visible'),
    ignoreMouseEvent: (ignore: boolean) => fireAndForget('ignore_mouse_event', { ignore }),
    enterMinimode: () => fireAndForget('enter_minimode'),
    exitMinimode: () => fireAndForget('exit_minimode'),
    toggleMinimode: () => fireAndForget('toggle_minimode'),
    syncLyricWindow: (switches: LyricSwitches) =>
      fireAndForget('sync_lyric_window', {
        enabled: switches.enabled,
        alwaysOnTop: switches.alwaysOnTop,
        locked: switches.locked,
      }),
    openExternal: (url: string) => fireAndForget('open_external', { url }),
    /** Opens the path with the desktop's default application; answers whether that worked. */
    openPath: async (path: string): Promise<boolean> => {
      try {
        await invoke('open_path', { path });
        return true;
      } catch (error) {
        console.error('[system-util] open_path failed:', error);
        return false;
      }
    },
    showItemInFolder: async (path: string): Promise<boolean | null> => {
      try {
        return await invoke<boolean | null>('show_item_in_folder', { path });
      } catch {
        return false;
      }
    },
    showOpenDialog,
    showSaveDialog,
    checkUpdate,
    downloadUpdate,
    installUpdate,
  };
}

export type SystemUtil = ReturnType<typeof createSystemUtil>;
export const SYSTEM_UTIL_KEY = '@infra/system-util' as const;
