// Reading packs: the internal ones from the texts inside the application, installed ones from
// their folder, with every asset reference turned into an inline data address.
import {
  assetRefPath,
  bytesDataUrl,
  collectAssetRefs,
  countAssetRefs,
  internalThemeFiles,
  replaceAssetRefs,
  textDataUrl,
  themePackHash,
} from '@web/themes';
import { invoke } from '../bridge';
import { readTextFile, toAssetUrl } from '../storage';
import { pictureDataUrl } from './picture-encoder';
import { BUILTIN_PREFIX, CURATED_PREFIX, type ThemePack, type ThemePackConfig } from './types';

const INTERNAL_ROOTS = { builtin: '/res/builtin-themes/', curated: '/res/theme-store/curated/' } as const;
export type InternalKind = keyof typeof INTERNAL_ROOTS;

/**
 * The largest style sheet a pack may have, as applied: with its assets inlined. The applied sheet
 * is kept in storage shared by every window and parsed by each of them at load: a sheet of many
 * megabytes would neither fit nor apply quickly, and a theme's CSS is a few kilobytes.
 */
export const MAX_PACK_CSS_BYTES = 2 * 1024 * 1024;

/**
 * The largest preview or thumbnail file a pack may have: a card shows it a few hundred pixels
 * wide. A larger one is not read at all and the pack shows no picture.
 */
export const MAX_PACK_PICTURE_BYTES = 4 * 1024 * 1024;

/** The largest background page a pack may have, with its assets inlined. */
export const MAX_FRAME_DOCUMENT_BYTES = 16 * 1024 * 1024;

// A file, or a text once its files are inlined, that would not fit the room left for it.
class OverBudgetError extends Error {}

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
// answers where that protocol is missing. A file over `maxBytes` is refused before it is read.
async function readInstalledBytes(path: string, maxBytes?: number): Promise<Uint8Array | null> {
  const address = toAssetUrl(path);
  const overBudget = (size: number) => maxBytes !== undefined && size > maxBytes;
  if (/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) {
    let response: Response | null = null;
    try {
      response = await fetch(address);
    } catch {
      // fall back to the host command
    }
    if (response && !response.ok) return null;
    if (response) {
      if (overBudget(Number(response.headers.get('content-length') ?? 0))) {
        void response.body?.cancel().catch(() => undefined);
        throw new OverBudgetError();
      }
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (overBudget(bytes.length)) throw new OverBudgetError();
      return bytes;
    }
  }
  try {
    const reply = await invoke<unknown>(
      'fs_read_file',
      maxBytes === undefined ? { path } : { path, maxBytes },
    );
    return Array.isArray(reply) ? Uint8Array.from(reply as number[]) : null;
  } catch (error) {
    if (maxBytes !== undefined && /too large/i.test(String(error))) throw new OverBudgetError();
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

/**
 * A pack file as a data address; null when missing or when its name could leave the pack. Throws
 * `OverBudgetError` for an installed file whose address would be longer than `maxLength`.
 */
export async function assetDataUrl(
  files: PackFiles,
  reference: string,
  maxLength = Infinity,
): Promise<string | null> {
  const relative = assetRefPath(reference.startsWith('@/') ? reference : '@/' + reference);
  if (relative === null) return null;
  if (files.kind === 'internal') {
    const name = relative.slice(relative.lastIndexOf('/') + 1);
    const text = files.files.get(name);
    return text === undefined ? null : textDataUrl(name, text);
  }
  // Base64 gives four characters for every three bytes.
  const maxBytes = Number.isFinite(maxLength) ? Math.max(0, Math.floor(maxLength / 4) * 3) : undefined;
  const bytes = await readInstalledBytes(files.folder + '/' + relative, maxBytes);
  return bytes === null ? null : bytesDataUrl(relative, bytes);
}

export async function readPackText(files: PackFiles, name: string): Promise<string | null> {
  if (files.kind === 'internal') return files.files.get(name) ?? null;
  return readTextFile(files.folder + '/' + name);
}

/** The spellings of each file the text refers to ("@/a.png" and "@//a.png" name one file). */
function referencesByFile(text: string): Map<string, string[]> {
  const byFile = new Map<string, string[]>();
  for (const reference of collectAssetRefs(text)) {
    const relative = assetRefPath(reference);
    if (relative !== null) byFile.set(relative, [...(byFile.get(relative) ?? []), reference]);
  }
  return byFile;
}

/**
 * The text with each reference that names an existing file replaced by its data address. Each file
 * is read once, whatever its spellings, and only while the text with everything inlined so far
 * stays within `maxLength`: past it `OverBudgetError` is thrown, before the file is read whole.
 */
export async function resolveAssetRefs(
  files: PackFiles,
  text: string,
  maxLength = Infinity,
): Promise<string> {
  const byFile = referencesByFile(text);
  const uses = countAssetRefs(text, [...byFile.values()].flat());
  const addresses = new Map<string, string>();
  let room = maxLength - text.length;
  if (room < 0) throw new OverBudgetError();
  for (const [relative, spellings] of byFile) {
    const count = spellings.reduce((sum, spelling) => sum + (uses.get(spelling) ?? 0), 0);
    if (count === 0) continue;
    const address = await assetDataUrl(files, relative, room / count);
    if (address === null) continue;
    for (const spelling of spellings) {
      room -= (uses.get(spelling) ?? 0) * (address.length - spelling.length);
      addresses.set(spelling, address);
    }
    if (room < 0) throw new OverBudgetError();
  }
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

// A picture file of the pack as a data address, read within its own limit (a larger or missing
// one gives none) and encoded off the page's thread.
async function pictureDataAddress(files: PackFiles, reference: string): Promise<string | null> {
  if (files.kind === 'internal') return assetDataUrl(files, reference);
  const relative = assetRefPath(reference.startsWith('@/') ? reference : '@/' + reference);
  if (relative === null) return null;
  try {
    const bytes = await readInstalledBytes(files.folder + '/' + relative, MAX_PACK_PICTURE_BYTES);
    return bytes === null ? null : await pictureDataUrl(relative, bytes);
  } catch (error) {
    if (error instanceof OverBudgetError) return null;
    throw error;
  }
}

async function pictureField(files: PackFiles, value: unknown, colourAllowed: boolean) {
  if (typeof value !== 'string' || value === '') return undefined;
  if (colourAllowed && value.startsWith('#')) return value;
  return (await pictureDataAddress(files, value)) ?? undefined;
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
    // One file named for both is read once.
    const thumb =
      config.thumb === config.preview && preview !== undefined && !preview.startsWith('#')
        ? preview
        : await pictureField(files, config.thumb, false);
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
  if (css === null) return '';
  try {
    return await resolveAssetRefs(files, css, MAX_PACK_CSS_BYTES);
  } catch (error) {
    if (error instanceof OverBudgetError) throw new PackCssTooLargeError();
    throw error;
  }
}

/** The background page's document for a pack-relative app; null when it cannot be read or is too large. */
export async function loadFrameDocument(pack: Pick<ThemePack, 'path'>, app: string): Promise<string | null> {
  const files = packFilesOf(pack);
  const relative = assetRefPath(app.startsWith('@/') ? app : '@/' + app);
  if (relative === null) return null;
  const name = files.kind === 'internal' ? relative.slice(relative.lastIndexOf('/') + 1) : relative;
  const html = await readPackText(files, name);
  if (html === null) return null;
  try {
    return await resolveAssetRefs(files, html, MAX_FRAME_DOCUMENT_BYTES);
  } catch (error) {
    if (error instanceof OverBudgetError) return null;
    throw error;
  }
}
