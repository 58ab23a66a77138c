// Reading packs: the internal ones from the texts inside the application, installed ones from
// their folder, with every asset reference turned into an inline data address.
import {
  assetRefPath,
  bytesDataUrl,
  collectAssetRefs,
  internalThemeFiles,
  replaceAssetRefs,
  textDataUrl,
  themePackHash,
} from '@web/themes';
import { invoke } from '../bridge';
import { readTextFile, toAssetUrl } from '../storage';
import { BUILTIN_PREFIX, CURATED_PREFIX, type ThemePack, type ThemePackConfig } from './types';

const INTERNAL_ROOTS = { builtin: '/res/builtin-themes/', curated: '/res/theme-store/curated/' } as const;
export type InternalKind = keyof typeof INTERNAL_ROOTS;

/**
 * The largest style sheet a pack may have, before its assets are inlined. The applied sheet is kept
 * in storage shared by every window and parsed by each of them at load: a sheet of many megabytes
 * would neither fit nor apply quickly, and a theme's CSS is a few kilobytes.
 */
export const MAX_PACK_CSS_BYTES = 2 * 1024 * 1024;

/** A pack whose style sheet is over the limit: it is refused, never applied without its CSS. */
export class PackCssTooLargeError extends Error {
  constructor() {
    super('Theme pack style sheet is over 2 MiB');
    this.name = 'PackCssTooLargeError';
  }
}

/** The files of one internal pack, by file name. */
export function internalPackFiles(kind: InternalKind, id: string): Map<string, string> {
  const prefix = INTERNAL_ROOTS[kind] + id + '/';
  const files = new Map<string, string>();
  for (const [path, text] of Object.entries(internalThemeFiles)) {
    if (path.startsWith(prefix) && !path.slice(prefix.length).includes('/')) {
      files.set(path.slice(prefix.length), text);
    }
  }
  return files;
}

export function normalisePackPath(path: string): string {
  return path.replace(/[/\\]+/g, '/');
}

export function internalPackOf(path: string): { kind: InternalKind; id: string } | null {
  if (path.startsWith(BUILTIN_PREFIX)) return { kind: 'builtin', id: path.slice(BUILTIN_PREFIX.length) };
  if (path.startsWith(CURATED_PREFIX)) return { kind: 'curated', id: path.slice(CURATED_PREFIX.length) };
  return null;
}

// Installed files are read through the asset protocol, which streams them; a host command
// answers where that protocol is missing.
async function readInstalledBytes(path: string): Promise<Uint8Array | null> {
  const address = toAssetUrl(path);
  if (/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) {
    try {
      const response = await fetch(address);
      if (response.ok) return new Uint8Array(await response.arrayBuffer());
      return null;
    } catch {
      // fall back to the host command
    }
  }
  try {
    const reply = await invoke<unknown>('fs_read_file', { path });
    return Array.isArray(reply) ? Uint8Array.from(reply as number[]) : null;
  } catch {
    return null;
  }
}

/** Where a pack's files come from: an internal file map or an installed folder. */
export type PackFiles = { kind: 'internal'; files: Map<string, string> } | { kind: 'folder'; folder: string };

export function packFilesOf(pack: Pick<ThemePack, 'path'>): PackFiles {
  const internal = internalPackOf(pack.path);
  if (internal) return { kind: 'internal', files: internalPackFiles(internal.kind, internal.id) };
  return { kind: 'folder', folder: normalisePackPath(pack.path) };
}

/** A pack file as a data address; null when missing or when its name could leave the pack. */
export async function assetDataUrl(files: PackFiles, reference: string): Promise<string | null> {
  const relative = assetRefPath(reference.startsWith('@/') ? reference : '@/' + reference);
  if (relative === null) return null;
  if (files.kind === 'internal') {
    const name = relative.slice(relative.lastIndexOf('/') + 1);
    const text = files.files.get(name);
    return text === undefined ? null : textDataUrl(name, text);
  }
  const bytes = await readInstalledBytes(files.folder + '/' + relative);
  return bytes === null ? null : bytesDataUrl(relative, bytes);
}

export async function readPackText(files: PackFiles, name: string): Promise<string | null> {
  if (files.kind === 'internal') return files.files.get(name) ?? null;
  return readTextFile(files.folder + '/' + name);
}

/** The text with each reference that names an existing file replaced by its data address. */
export async function resolveAssetRefs(files: PackFiles, text: string): Promise<string> {
  const addresses = new Map<string, string>();
  await Promise.all(
    collectAssetRefs(text).map(async (reference) => {
      const address = await assetDataUrl(files, reference);
      if (address !== null) addresses.set(reference, address);
    }),
  );
  return replaceAssetRefs(text, addresses);
}

function parseConfig(text: string): ThemePackConfig | null {
  try {
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
    const config = value as ThemePackConfig;
    return typeof config.name === 'string' && config.name !== '' ? config : null;
  } catch {
    return null;
  }
}

async function pictureField(files: PackFiles, value: unknown, colourAllowed: boolean) {
  if (typeof value !== 'string' || value === '') return undefined;
  if (colourAllowed && value.startsWith('#')) return value;
  return (await assetDataUrl(files, value)) ?? undefined;
}

export async function loadPack(path: string): Promise<ThemePack | null> {
  const internal = internalPackOf(path);
  const normalised = internal ? path : normalisePackPath(path);
  const files = packFilesOf({ path: normalised });
  try {
    const text = await readPackText(files, 'config.json');
    const config = text === null ? null : parseConfig(text);
    if (!text || !config) return null;
    const pack: ThemePack = {
      ...config,
      path: normalised,
      hash: themePackHash(text),
      builtin: internal?.kind === 'builtin',
    };
    delete pack.preview;
    delete pack.thumb;
    const preview = await pictureField(files, config.preview, true);
    const thumb = await pictureField(files, config.thumb, false);
    if (preview !== undefined) pack.preview = preview;
    if (thumb !== undefined) pack.thumb = thumb;
    return pack;
  } catch {
    return null;
  }
}

// The host checks the size before it reads or sends anything; a missing sheet is "".
async function readPackCss(files: PackFiles): Promise<string | null> {
  if (files.kind === 'internal') return files.files.get('index.css') ?? null;
  try {
    const reply = await invoke<unknown>('fs_read_file', {
      path: files.folder + '/index.css',
      encoding: 'utf-8',
      maxBytes: MAX_PACK_CSS_BYTES,
    });
    return typeof reply === 'string' ? reply : null;
  } catch (error) {
    if (/too large/i.test(String(error))) throw new PackCssTooLargeError();
    return null;
  }
}

/** The pack's style sheet with its assets inlined; throws `PackCssTooLargeError` when over the limit. */
export async function loadPackCss(pack: Pick<ThemePack, 'path'>): Promise<string> {
  const files = packFilesOf(pack);
  const css = await readPackCss(files);
  return css === null ? '' : resolveAssetRefs(files, css);
}

/** The background page's document for a pack-relative app; null when it cannot be read. */
export async function loadFrameDocument(pack: Pick<ThemePack, 'path'>, app: string): Promise<string | null> {
  const files = packFilesOf(pack);
  const relative = assetRefPath(app.startsWith('@/') ? app : '@/' + app);
  if (relative === null) return null;
  const name = files.kind === 'internal' ? relative.slice(relative.lastIndexOf('/') + 1) : relative;
  const html = await readPackText(files, name);
  return html === null ? null : resolveAssetRefs(files, html);
}
