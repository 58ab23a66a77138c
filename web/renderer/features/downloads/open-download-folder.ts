import type { TFunction } from 'i18next';
import { displayPathText } from '@infra/local-music';
import { SystemUtilClient } from '@web/renderer/clients';
import { showToast } from '@web/renderer/overlays';

/** Opens the download folder; a desktop with nothing to open it with says so, with the path. */
export async function openDownloadFolder(folder: string, t: TFunction): Promise<void> {
  if (await SystemUtilClient.openPath(folder)) return;
  showToast(t('download.open_folder_failed'), { type: 'warn', description: displayPathText(folder) });
}
