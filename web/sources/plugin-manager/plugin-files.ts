// The plugin manager's files beside the script folder: the per-delegate meta, kept aside when it
// cannot be read, and the delegate caches written for a fast first paint.
import { announceStoreNotice } from '@infra/storage';
import type { PluginDelegate, PluginMetaMap } from './types';

export const PLUGIN_FOLDER = 'ulvo-player-plugins';
export const LEGACY_PLUGIN_FOLDER = 'plugins';
export const META_FILE = '.plugin-meta.json';
export const CACHE_FILE = '.plugin-cache.json';
export const CACHE_STORAGE_KEY = 'ulvo-player-plugin-cache';

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : `${folder}/${name}`;
}

export async function readText(invoke: Invoke, path: string): Promise<string | null> {
  try {
    const reply = await invoke<unknown>('fs_read_file', { path, encoding: 'utf-8' });
    return typeof reply === 'string' ? reply : null;
  } catch {
    return null;
  }
}

/**
 * The largest source script installed. Real scripts are well under a megabyte; a file far larger is
 * not one, and its text would hold the main window while it is hashed, saved and handed over.
 */
export const SCRIPT_MAX_BYTES = 10 * 1024 * 1024;
export const SCRIPT_TOO_LARGE = '插件文件超过 10 MB，无法安装';

/** A script file's text, read by the host only when it is within the cap. */
export async function readScriptFile(
  invoke: Invoke,
  path: string,
): Promise<string | { tooLarge: true } | null> {
  try {
    const reply = await invoke<unknown>('fs_read_file', {
      path,
      encoding: 'utf-8',
      maxBytes: SCRIPT_MAX_BYTES,
    });
    return typeof reply === 'string' ? reply : null;
  } catch (error) {
    return typeof error === 'string' && error.startsWith('file too large') ? { tooLarge: true } : null;
  }
}

export async function writeText(invoke: Invoke, path: string, content: string): Promise<void> {
  await invoke('fs_write_file', { path, content, isBinary: false });
}

/**
 * Why the host could not write or remove a file, in the user's words: the host puts its Chinese
 * reason before the system's own text ("磁盘为只读：Read-only file system"); a text with no reason
 * of ours becomes a general one.
 */
export function fileFailureReason(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  const reason = text.split('：')[0].trim();
  return /\p{Script=Han}/u.test(reason) ? reason : '数据文件夹无法写入';
}

/** Removes a file; rejects with the host's reason when the file stays. */
export async function removeFileOrFail(invoke: Invoke, path: string): Promise<void> {
  await invoke('fs_remove', { path });
}

export async function removeFile(invoke: Invoke, path: string): Promise<void> {
  try {
    await invoke('fs_remove', { path });
  } catch {
    // removal is best effort; a left-over file is skipped as a duplicate at the next start
  }
}

export async function listFolder(invoke: Invoke, path: string): Promise<string[]> {
  try {
    const reply = await invoke<unknown>('fs_read_dir', { path });
    return Array.isArray(reply) ? reply.filter((name): name is string => typeof name === 'string') : [];
  } catch {
    return [];
  }
}

export function isScriptName(name: string): boolean {
  return name.toLowerCase().endsWith('.js');
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A few hundred bytes per script: a meta file far larger is not one of ours. */
export const META_MAX_BYTES = 4 * 1024 * 1024;
const META_LABEL = '插件信息';

async function isMissing(invoke: Invoke, path: string): Promise<boolean> {
  try {
    const entry = await invoke<{ kind?: unknown } | null>('fs_stat', { path });
    return entry?.kind === 'missing';
  } catch {
    return false;
  }
}

type MetaRead =
  { kind: 'missing' } | { kind: 'text'; text: string } | { kind: 'unreadable'; reason: unknown };

async function readMetaFile(invoke: Invoke, path: string): Promise<MetaRead> {
  if (await isMissing(invoke, path)) return { kind: 'missing' };
  try {
    const reply = await invoke<unknown>('fs_read_file', {
      path,
      encoding: 'utf-8',
      maxBytes: META_MAX_BYTES,
    });
    if (typeof reply === 'string') return { kind: 'text', text: reply };
    return { kind: 'unreadable', reason: 'not text' };
  } catch (error) {
    // Gone between the look and the read: there is nothing to keep.
    return (await isMissing(invoke, path)) ? { kind: 'missing' } : { kind: 'unreadable', reason: error };
  }
}

function parseMeta(text: string): PluginMetaMap | null {
  try {
    const value: unknown = JSON.parse(text);
    if (!isRecord(value)) return null;
    // An entry that is no object could not be merged into; it is dropped, the others kept.
    return Object.fromEntries(Object.entries(value).filter(([, meta]) => isRecord(meta))) as PluginMetaMap;
  } catch {
    return null;
  }
}

/**
 * The meta map, or an empty one. A file that is no JSON object (or too large to be one, or no file
 * at all) is moved aside first, so the next save cannot destroy what the user may still want back,
 * and the user hears where it went.
 */
export async function loadMeta(
  invoke: Invoke,
  path: string,
): Promise<{ meta: PluginMetaMap; writable: boolean }> {
  const read = await readMetaFile(invoke, path);
  if (read.kind === 'missing') return { meta: {}, writable: true };
  if (read.kind === 'text') {
    if (read.text.trim() === '') return { meta: {}, writable: true };
    const meta = parseMeta(read.text);
    if (meta) return { meta, writable: true };
  }
  console.error(
    '[PluginManager] Failed to load plugin meta:',
    read.kind === 'text' ? 'not a JSON object' : read.reason,
  );
  const keptAt = `${path}.corrupt-${Date.now()}`;
  try {
    await invoke('fs_rename', { src: path, dest: keptAt });
    announceStoreNotice({ kind: 'reset', label: META_LABEL, path, keptAt });
    return { meta: {}, writable: true };
  } catch {
    // Left in place, and never written over.
    announceStoreNotice({ kind: 'unsaved', label: META_LABEL, path });
    return { meta: {}, writable: false };
  }
}

/** A refused save of the per-source settings, told as the stores tell theirs. */
export function tellMetaSaveFailed(path: string, error: unknown): void {
  const reason = typeof error === 'string' && error !== '' ? error : String(error);
  announceStoreNotice({ kind: 'save-failed', label: META_LABEL, path, reason });
}

export function cacheText(delegates: readonly PluginDelegate[]): string {
  return JSON.stringify({ plugins: delegates });
}

export function readCachedPlugins(storage: Storage | undefined): PluginDelegate[] | undefined {
  try {
    const text = storage?.getItem(CACHE_STORAGE_KEY);
    if (!text) return undefined;
    const plugins = (JSON.parse(text) as { plugins?: unknown }).plugins;
    return Array.isArray(plugins) ? (plugins as PluginDelegate[]) : undefined;
  } catch {
    return undefined;
  }
}
