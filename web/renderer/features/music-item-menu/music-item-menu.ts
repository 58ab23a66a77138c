import type { TFunction } from 'i18next';
import { musicItemKey, type MusicItem } from '@infra/music-sheet';
import type { MenuBuilder, MenuItem, ModalProps, ToastType } from '../../overlays';
import { isLocalFile, musicItemMenuEntries, type MenuEntryId } from './menu-entries';

export interface MusicItemMenuContext {
  musicItems: MusicItem | readonly MusicItem[];
  sheetId?: string;
}

export interface TrashAnswer {
  path: string;
  success: boolean;
  error?: string;
}

/** What the menu's actions reach: the player, the library, the host and the overlays. */
export interface MusicItemMenuDeps {
  downloadedPath(item: MusicItem): string | null;
  addNext(items: MusicItem[]): void;
  removeFromQueue(items: MusicItem[]): Promise<void> | void;
  removeFromSheet(items: MusicItem[], sheetId: string): void;
  removeFromAllSheets(items: MusicItem[]): void;
  removeRecentlyPlayed(items: MusicItem[]): void;
  removeDownload(item: MusicItem, deleteFile: boolean): Promise<void>;
  addDownloads(items: MusicItem[]): Promise<unknown>;
  trashFiles(paths: string[]): Promise<TrashAnswer[]>;
  /** Drops trashed files from the local library index, when there is one. */
  forgetLocalFiles(items: MusicItem[]): Promise<void> | void;
  reveal(path: string): Promise<boolean | null>;
  /** The full copies the sheets keep of the tracks (a sheet's list shows light copies without paths). */
  storedItems(items: MusicItem[]): Promise<MusicItem[]>;
  fileUrlToPath(address: string): string;
  copy(text: string): Promise<void>;
  toast(text: string, type?: ToastType): void;
  openModal(name: string, props: ModalProps): void;
}

function filePathOf(address: unknown, deps: MusicItemMenuDeps): string | null {
  if (typeof address !== 'string' || !address.startsWith('file:')) return null;
  try {
    const path = deps.fileUrlToPath(address);
    return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) ? path : null;
  } catch {
    return null;
  }
}

/** A local file's path: its `localPath`, else its `file:` address. */
export function localPathOf(item: MusicItem, deps: MusicItemMenuDeps): string | null {
  if (typeof item.localPath === 'string' && item.localPath !== '') return item.localPath;
  return filePathOf(item.url, deps);
}

/** The tracks' file paths, from the items themselves or else from the copies the sheets keep. */
async function localPathsOf(items: MusicItem[], deps: MusicItemMenuDeps): Promise<Map<MusicItem, string>> {
  const paths = new Map<MusicItem, string>();
  const missing: MusicItem[] = [];
  for (const item of items) {
    const path = localPathOf(item, deps);
    if (path) paths.set(item, path);
    else missing.push(item);
  }
  if (missing.length === 0) return paths;
  let stored: MusicItem[] = [];
  try {
    stored = await deps.storedItems(missing);
  } catch (error) {
    console.error('[musicItemMenu] stored tracks unreadable:', error);
  }
  const storedByKey = new Map(stored.map((item) => [musicItemKey(item), item]));
  for (const item of missing) {
    const full = storedByKey.get(musicItemKey(item));
    const path = full ? localPathOf(full, deps) : null;
    if (path) paths.set(item, path);
  }
  return paths;
}

async function revealPath(item: MusicItem, deps: MusicItemMenuDeps): Promise<string | null> {
  return deps.downloadedPath(item) ?? (await localPathsOf([item], deps)).get(item) ?? null;
}

/**
 * Moves the files to the trash, then drops the tracks whose file went from every sheet and from
 * the queue. A file the trash refused keeps its entries, so nothing vanishes that still exists.
 */
export async function trashLocalMusic(
  items: MusicItem[],
  deps: MusicItemMenuDeps,
  t: TFunction,
): Promise<void> {
  const byPath = new Map<string, MusicItem>();
  for (const [item, path] of await localPathsOf(items, deps)) byPath.set(path, item);
  let answers: TrashAnswer[] = [];
  try {
    if (byPath.size > 0) answers = await deps.trashFiles([...byPath.keys()]);
  } catch (error) {
    console.error('[musicItemMenu] trash failed:', error);
  }
  const trashedPaths = answers.filter((a) => a.success && byPath.has(a.path)).map((a) => a.path);
  const trashed = trashedPaths.map((path) => byPath.get(path)!);
  const failed = items.length - trashed.length;
  if (trashed.length > 0) {
    deps.removeFromAllSheets(trashed);
    // A sheet's copy of a song may carry no path: the library forgets the file by the path that
    // was trashed, whichever list the song was trashed from.
    await deps.forgetLocalFiles(trashed.map((item, i) => ({ ...item, localPath: trashedPaths[i] })));
    await deps.removeFromQueue(trashed);
  }
  if (failed > 0) deps.toast(t('local_music.trash_failed', { count: failed }), 'warn');
}

async function copyText(text: string, deps: MusicItemMenuDeps, t: TFunction): Promise<void> {
  try {
    await deps.copy(text);
    deps.toast(t('common.copied'), 'info');
  } catch {
    deps.toast(t('common.copy_failed'), 'warn');
  }
}

function report(work: Promise<unknown>, label: string): void {
  work.catch((error: unknown) => console.error(`[musicItemMenu] ${label} failed:`, error));
}

export function createMusicItemMenu(deps: MusicItemMenuDeps): MenuBuilder {
  return (context: MusicItemMenuContext | undefined, t: TFunction): MenuItem[] => {
    const raw = context?.musicItems ?? [];
    const items: MusicItem[] = Array.isArray(raw) ? [...raw] : [raw as MusicItem];
    const sheetId = context?.sheetId;
    const single = items.length === 1 ? items[0] : undefined;
    const isDownloaded = (item: { platform: string; id: string | number }) =>
      deps.downloadedPath(item as MusicItem) !== null;
    const local = items.filter(isLocalFile);

    const build = (id: MenuEntryId): MenuItem => {
      switch (id) {
        case 'separator':
          return { type: 'separator' };
        case 'info-id': {
          const text = `${single!.platform}@${single!.id}`;
          return { id, label: `ID: ${text}`, onClick: () => void copyText(text, deps, t) };
        }
        case 'info-artist': {
          const artist = typeof single!.artist === 'string' && single!.artist ? single!.artist : '';
          const shown = artist || t('media.unknown_artist');
          return {
            id,
            label: `${t('media.artist')}: ${shown}`,
            onClick: () => void copyText(artist, deps, t),
          };
        }
        case 'info-album': {
          const album = String(single!.album);
          return { id, label: `${t('media.album')}: ${album}`, onClick: () => void copyText(album, deps, t) };
        }
        case 'play-next':
          return {
            id,
            label: t('playback.next_play'),
            onClick: () => {
              deps.addNext(items);
              deps.toast(t('playback.added_to_next'), 'info');
            },
          };
        case 'add-to-sheet':
          return {
            id,
            label: t('playlist.add_to_sheet_menu'),
            onClick: () => deps.openModal('AddMusicToSheetModal', { musicItems: items }),
          };
        case 'remove-from-sheet':
          return {
            id,
            label: t('playlist.remove_from_sheet'),
            danger: true,
            onClick: () => deps.removeFromSheet(items, sheetId!),
          };
        case 'remove-from-queue':
          return {
            id,
            label: t('playback.remove_from_queue'),
            danger: true,
            onClick: () => report(Promise.resolve(deps.removeFromQueue(items)), 'remove from queue'),
          };
        case 'remove-from-recently-played':
          return {
            id,
            label: t('history.remove'),
            danger: true,
            onClick: () => deps.removeRecentlyPlayed(items),
          };
        case 'reveal-in-explorer':
          return {
            id,
            label: isLocalFile(single!)
              ? t('local_music.reveal_in_explorer')
              : t('download.reveal_in_explorer'),
            onClick: () => {
              const fail = () => deps.toast(t('local_music.reveal_fail'), 'warn');
              revealPath(single!, deps)
                .then(async (path) => (path ? deps.reveal(path) : false))
                .then((shown) => shown === false && fail(), fail);
            },
          };
        case 'remove-download-record':
          return {
            id,
            label: t('download.remove_record'),
            onClick: () => report(deps.removeDownload(single!, false), 'remove download record'),
          };
        case 'delete-local-file':
          return {
            id,
            label: t('local_music.delete_file'),
            danger: true,
            onClick: () =>
              deps.openModal('ConfirmModal', {
                title: t('local_music.confirm_delete_title'),
                message: t('local_music.confirm_delete_message'),
                confirmDanger: true,
                onConfirm: () => deps.removeDownload(single!, true),
              }),
          };
        case 'delete-local-music':
          return {
            id,
            label: t('local_music.delete_file'),
            danger: true,
            onClick: () =>
              deps.openModal('ConfirmModal', {
                title: t('local_music.confirm_delete_title'),
                message:
                  local.length === 1
                    ? t('local_music.confirm_trash_message')
                    : t('local_music.confirm_trash_batch_message', { count: local.length }),
                confirmDanger: true,
                onConfirm: () => trashLocalMusic(local, deps, t),
              }),
          };
        case 'download':
          return {
            id,
            label: t('common.download'),
            onClick: () =>
              report(deps.addDownloads(items.filter((i) => !isDownloaded(i) && !isLocalFile(i))), 'download'),
          };
      }
    };
    return musicItemMenuEntries(items, sheetId, isDownloaded).map(build);
  };
}
