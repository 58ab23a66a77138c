import { invoke } from './bridge';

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
    openPath: (path: string) => fireAndForget('open_path', { path }),
    showItemInFolder: async (path: string): Promise<boolean | null> => {
      try {
        return await invoke<boolean | null>('show_item_in_folder', { path });
      } catch {
        return false;
      }
    },
    showOpenDialog,
    showSaveDialog,
  };
}

export type SystemUtil = ReturnType<typeof createSystemUtil>;
export const SYSTEM_UTIL_KEY = '@infra/system-util' as const;
