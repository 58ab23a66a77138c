import { atom, getDefaultStore } from 'jotai';
import { compareVersions, validate } from 'compare-versions';
import type { UpdateDetails, UpdateInfo } from '@infra/index';
import { localJsonStore } from '@infra/storage';

/** The release the start-up check found and the user has not chosen to skip; null otherwise. */
export const pendingUpdateAtom = atom<UpdateDetails | null>(null);

export const SKIP_VERSION_KEY = 'update.skipVersion';
export const UPDATE_MODAL = 'UpdateModal';

export function getSkipVersion(): string | null {
  const value = localJsonStore.get<unknown>(SKIP_VERSION_KEY);
  return typeof value === 'string' && value !== '' ? value : null;
}

export function setSkipVersion(version: string | null): void {
  if (version === null) localJsonStore.remove(SKIP_VERSION_KEY);
  else localJsonStore.set(SKIP_VERSION_KEY, version);
}

export function clearPendingUpdate(): void {
  getDefaultStore().set(pendingUpdateAtom, null);
}

/** Whether the user chose to skip this version (or a later one). */
export function isSkipped(version: string, skipVersion: string | null): boolean {
  if (skipVersion === null) return false;
  if (validate(version) && validate(skipVersion)) return compareVersions(version, skipVersion) <= 0;
  return version === skipVersion;
}

export interface StartupCheckPort {
  checkEnabled: () => boolean;
  checkUpdate: () => Promise<UpdateInfo>;
  skipVersion: () => string | null;
  offer: (details: UpdateDetails) => void;
}

/** The background check after start-up: a newer release the user has not skipped gets the badge. */
export async function checkAppUpdateOnStartup(port: StartupCheckPort): Promise<void> {
  if (!port.checkEnabled()) return;
  try {
    const info = await port.checkUpdate();
    if (!info.update) return;
    if (isSkipped(info.update.version, port.skipVersion())) return;
    port.offer(info.update);
  } catch (error) {
    console.error('[PostBootstrap] Check app update failed:', error);
  }
}
