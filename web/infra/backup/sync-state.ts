import { syncHash, shapesHash, shapesText, type SheetShape } from './hash';
import type { MergeBase } from './merge';

export type SyncDirection = 'push' | 'pull' | 'merge' | 'noop';

export interface SyncMeta {
  serverKey: string;
  lastSyncHash: string;
  lastSyncAt: number;
  lastDirection: SyncDirection;
  /** The upload count of the server's file as this sync left it (see BackupFile). */
  generation: number;
  /** The makings of the server's file as this sync left it (see BackupFile); absent in older records. */
  lineage: string[];
}

export const SYNC_META_KEY = 'ulvo-webdav-sync-meta';
// The shape (ids, titles, item keys) of the sheets the last sync left behind, so that a later
// merge can tell a deletion from an addition on the other side.
export const SYNC_BASE_KEY = 'ulvo-webdav-sync-base';

export interface KeyValue {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function serverKeyOf(url: string, username: string): string {
  return syncHash(`${url.replace(/\/+$/, '')}\u0000${username}`);
}

function readJson(storage: KeyValue, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

function writeJson(storage: KeyValue, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or unavailable storage only costs the next sync its base.
  }
}

export function readSyncMeta(storage: KeyValue): SyncMeta | null {
  const value = readJson(storage, SYNC_META_KEY);
  if (typeof value !== 'object' || value === null) return null;
  const meta = value as Partial<SyncMeta>;
  if (typeof meta.serverKey !== 'string' || typeof meta.lastSyncHash !== 'string') return null;
  return {
    serverKey: meta.serverKey,
    lastSyncHash: meta.lastSyncHash,
    lastSyncAt: typeof meta.lastSyncAt === 'number' ? meta.lastSyncAt : 0,
    lastDirection: meta.lastDirection ?? 'noop',
    generation: typeof meta.generation === 'number' && meta.generation > 0 ? meta.generation : 0,
    lineage: Array.isArray(meta.lineage)
      ? meta.lineage.filter((h): h is string => typeof h === 'string')
      : [],
  };
}

/**
 * Records a sync that left the sheets of `shapes`; `shapesText` (see hash.ts) gives both the
 * stored base and its hash, each sheet of a large library made into text once. Answers the hash.
 */
export function writeSyncState(
  storage: KeyValue,
  meta: Omit<SyncMeta, 'lastSyncHash'>,
  shapes: readonly SheetShape[],
): string {
  const base = shapesText(shapes);
  try {
    storage.setItem(SYNC_BASE_KEY, base);
  } catch {
    // A full or unavailable storage only costs the next sync its base.
  }
  const lastSyncHash = syncHash(base);
  writeJson(storage, SYNC_META_KEY, { ...meta, lastSyncHash });
  return lastSyncHash;
}

// Servers whose uploads were seen to keep their conditions (see the sync's check); a few at most.
const CONDITIONS_KEPT_KEY = 'ulvo-webdav-conditions-kept';
const CONDITIONS_KEPT_LIMIT = 16;

export function conditionsKept(storage: KeyValue, serverKey: string): boolean {
  const value = readJson(storage, CONDITIONS_KEPT_KEY);
  return Array.isArray(value) && value.includes(serverKey);
}

export function recordConditionsKept(storage: KeyValue, serverKey: string): void {
  const value = readJson(storage, CONDITIONS_KEPT_KEY);
  const known = Array.isArray(value) ? value.filter((key): key is string => typeof key === 'string') : [];
  writeJson(
    storage,
    CONDITIONS_KEPT_KEY,
    [serverKey, ...known.filter((key) => key !== serverKey)].slice(0, CONDITIONS_KEPT_LIMIT),
  );
}

// Servers seen to keep an upload's sheets and drop its upload count (a few at most).
const FIELDS_DROPPED_KEY = 'ulvo-webdav-fields-dropped';

export function fieldsDropped(storage: KeyValue, serverKey: string): boolean {
  const value = readJson(storage, FIELDS_DROPPED_KEY);
  return Array.isArray(value) && value.includes(serverKey);
}

export function recordFieldsDropped(storage: KeyValue, serverKey: string): void {
  const value = readJson(storage, FIELDS_DROPPED_KEY);
  const known = Array.isArray(value) ? value.filter((key): key is string => typeof key === 'string') : [];
  if (known.includes(serverKey)) return;
  writeJson(storage, FIELDS_DROPPED_KEY, [serverKey, ...known].slice(0, CONDITIONS_KEPT_LIMIT));
}

/** The stored base when it belongs to this meta (written by the same sync), else none. */
export function readMergeBase(storage: KeyValue, meta: SyncMeta): MergeBase | null {
  const value = readJson(storage, SYNC_BASE_KEY);
  if (!Array.isArray(value)) return null;
  const shapes = value.filter(
    (entry): entry is SheetShape =>
      typeof entry === 'object' &&
      entry !== null &&
      typeof (entry as SheetShape).id === 'string' &&
      typeof (entry as SheetShape).title === 'string' &&
      Array.isArray((entry as SheetShape).keys),
  );
  return shapesHash(shapes) === meta.lastSyncHash ? { sheets: shapes } : null;
}
