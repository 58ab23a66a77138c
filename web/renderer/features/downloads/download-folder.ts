import { globalContext } from '@infra/index';

/** The folder downloads go to: the chosen one, else the system's download folder. */
export function downloadFolder(configured: unknown): string {
  if (typeof configured === 'string' && configured.trim() !== '') return configured;
  return globalContext.appPath?.defaultDownloadPath ?? '';
}
