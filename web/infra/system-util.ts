import { invoke } from './bridge';

export interface LyricSwitches {
  enabled: boolean;
  alwaysOnTop: boolean;
  locked: boolean;
}

// Dialog option records and update operations are filled in by their own modules.
export type OpenDialogOptions = Record<string, unknown>;
export type SaveDialogOptions = Record<string, unknown>;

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
    showOpenDialog: (options?: OpenDialogOptions) => invoke<string[] | null>('show_open_dialog', { options }),
    showSaveDialog: (options?: SaveDialogOptions) => invoke<string | null>('show_save_dialog', { options }),
  };
}

export type SystemUtil = ReturnType<typeof createSystemUtil>;
export const SYSTEM_UTIL_KEY = '@infra/system-util' as const;
