import { DOWNLOAD_MANAGER_KEY, type DownloadManagerService } from '@infra/download-manager';
import { getService, invoke } from '@infra/index';
import { fileUrlToPath } from '@infra/storage';
import {
  SystemUtilClient,
  downloadClient,
  localMusicClient,
  musicSheetClient,
  removeRecentlyPlayed,
} from '../../clients';
import { openModal, showToast } from '../../overlays';
import { mainPlayer } from '../../playback-engine';
import type { MusicItemMenuDeps, TrashAnswer } from './music-item-menu';

function downloads(): DownloadManagerService {
  const service = getService<DownloadManagerService>(DOWNLOAD_MANAGER_KEY);
  if (!service) throw new Error(`service ${DOWNLOAD_MANAGER_KEY} is not installed`);
  return service;
}

/** The main window's wiring of the track menu. */
export const mainWindowMenuDeps: MusicItemMenuDeps = {
  downloadedPath: (item) => downloadClient.isDownloaded(item)?.path || null,
  addNext: (items) => mainPlayer().addNext(items),
  removeFromQueue: (items) => mainPlayer().removeMusic(items),
  removeFromSheet: (items, sheetId) => musicSheetClient.removeMusicFromSheet(items, sheetId),
  removeFromAllSheets: (items) => musicSheetClient.removeFromAllSheets(items),
  removeRecentlyPlayed: (items) => void removeRecentlyPlayed(items),
  removeDownload: (item, deleteFile) =>
    downloads().removeDownload(item.platform, String(item.id), deleteFile),
  addDownloads: (items) => downloads().addTasksBatch({ musicItems: items }),
  trashFiles: (paths) => invoke<TrashAnswer[]>('local_trash_files', { filePaths: paths }),
  forgetLocalFiles: (items) => localMusicClient.deleteItems(items),
  reveal: (path) => SystemUtilClient.showItemInFolder(path),
  storedItems: (items) => musicSheetClient.getRawMusicItems(items),
  fileUrlToPath: (address) => fileUrlToPath(address),
  copy: (text) => navigator.clipboard.writeText(text),
  toast: (text, type) => void showToast(text, { type }),
  openModal: (name, props) => openModal(name, props),
};
