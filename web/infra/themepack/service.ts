// "@infra/themepack": loads, installs, selects, applies and removes theme packs. The main window
// alone installs, selects and removes; every window applies the selection at load and follows it.
import { nanoid } from 'nanoid';
import { BUILTIN_THEME_IDS, internalThemeFiles, textDataUrl } from '@web/themes';
import { emit, invoke, listen } from '../bridge';
import { getService } from '../registry';
import { getShell } from '../shell';
import { globalContext, whenGlobalContextAnswered, whenGlobalContextReady } from '../global-context';
import { ensureDir, removePath, renamePath, writeTextFile } from '../storage';
import { fadeOutBackdrop, removeBackgroundFrame, showBackdrop, showBackgroundFrame } from './backdrop';
import {
  internalPackFiles,
  internalPackOf,
  loadFrameDocument,
  loadPack,
  loadPackCss,
  normalisePackPath,
} from './pack-source';
import {
  CACHE_KEY,
  SELECTION_KEY,
  applyCss,
  clearCache,
  readCache,
  readSelection,
  removeCss,
  writeCache,
} from './theme-style';
import {
  BUILTIN_PREFIX,
  PACK_FOLDER_NAME,
  THEME_SWITCHED_EVENT,
  type ThemePack,
  type ThemePackSelection,
  type ThemePackService,
} from './types';

const MAX_ARCHIVE_BYTES = 50 * 1024 * 1024;
const HOST_OVERRIDE_KEY = '@infra/test-platform-hosts';

async function packFolderRoot(): Promise<string | null> {
  await whenGlobalContextReady();
  // Without the folder no user pack could be applied: wait for a host that answers late.
  if (!globalContext.appPath.userData) await whenGlobalContextAnswered();
  const userData = globalContext.appPath.userData;
  return userData ? normalisePackPath(userData + '/' + PACK_FOLDER_NAME).replace(/\/$/, '') : null;
}

function segments(path: string): string[] {
  return normalisePackPath(path).replace(/\/$/, '').split('/');
}

/** A pack folder is exactly one plain name below the packs folder; nothing else is ever removed. */
export function isPackFolder(path: string, root: string): boolean {
  const inner = segments(path);
  const outer = segments(root);
  if (inner.length !== outer.length + 1) return false;
  if (!outer.every((segment, index) => inner[index] === segment)) return false;
  const name = inner[inner.length - 1];
  return name !== '' && name !== '.' && name !== '..';
}

async function mayApply(pack: ThemePack): Promise<boolean> {
  if (internalPackOf(pack.path)) return true;
  const root = await packFolderRoot();
  return root !== null && isPackFolder(pack.path, root);
}

function frameApp(pack: Pick<ThemePack, 'iframe'>): string | null {
  const app = pack.iframe?.app;
  return typeof app === 'string' && app !== '' ? app : null;
}

async function showFrameOf(pack: ThemePack): Promise<void> {
  const app = frameApp(pack);
  if (!app) return;
  if (/^https?:\/\//i.test(app)) {
    showBackgroundFrame({ address: app });
    return;
  }
  const document = await loadFrameDocument(pack, app);
  if (document !== null) showBackgroundFrame({ document });
}

async function applyPack(pack: ThemePack, loaded?: string): Promise<void> {
  const css = loaded ?? (await loadPackCss(pack));
  applyCss(css);
  const blurHash = frameApp(pack) && typeof pack.blurHash === 'string' ? pack.blurHash : null;
  writeCache({ path: pack.path, hash: pack.hash, css, blurHash, hasIframe: frameApp(pack) !== null });
}

// Whatever the host said about a refused archive goes to the console; the page only learns null.
async function finishInstall(folder: Promise<unknown>): Promise<ThemePack | null> {
  let path: string;
  try {
    const reply = (await folder) as { path?: unknown } | null;
    if (!reply || typeof reply.path !== 'string') return null;
    path = reply.path;
  } catch (error) {
    console.warn('[themepack] install failed:', error);
    return null;
  }
  const pack = await loadPack(path);
  if (!pack) await removePath(path);
  return pack;
}

async function installCurated(id: string): Promise<ThemePack | null> {
  const files = internalPackFiles('curated', id);
  const root = await packFolderRoot();
  if (files.size === 0 || !root) return null;
  // Written under a hidden name and renamed when whole, as the host does with archives: the list
  // never shows a half-written pack, and the next start removes one a crash left.
  const name = nanoid(12);
  const unfinished = `${root}/.install-page-${name}`;
  await ensureDir(unfinished);
  for (const [file, text] of files) {
    if (!(await writeTextFile(unfinished + '/' + file, text))) {
      await removePath(unfinished);
      return null;
    }
  }
  try {
    await renamePath(unfinished, root + '/' + name);
  } catch {
    await removePath(unfinished);
    return null;
  }
  return finishInstall(Promise.resolve({ path: root + '/' + name }));
}

function curatedIdOf(path: string): string | null {
  const match = /(?:^|\/)theme-store\/curated\/([^/]+)$/.exec(normalisePackPath(path).replace(/\/$/, ''));
  return match ? match[1] : null;
}

// Whole-app tests point the store's https addresses at a fixture server; the override exists only
// in a window under WebDriver automation.
function storeAddress(address: string): string {
  const override = getService<{ rewrite(address: string): string }>(HOST_OVERRIDE_KEY);
  return override ? override.rewrite(address) : address;
}

export function isHttpsAddress(address: string): boolean {
  try {
    return new URL(address).protocol === 'https:';
  } catch {
    return false;
  }
}

/** Fetches a theme store address (https only), through the test override when one is set. */
export async function fetchStoreAddress(address: string, signal?: AbortSignal): Promise<Response> {
  if (!isHttpsAddress(address)) throw new Error('Theme store addresses must use https');
  const target = storeAddress(address);
  const response = await fetch(target, { signal, credentials: 'omit', cache: 'no-store' });
  if (target === address && !isHttpsAddress(response.url || address)) {
    throw new Error('Theme store addresses must use https');
  }
  return response;
}

async function downloadArchive(address: string): Promise<Uint8Array> {
  const response = await fetchStoreAddress(address);
  if (!response.ok) throw new Error('Download failed: ' + response.status);
  const declared = Number(response.headers.get('content-length') ?? 0);
  if (declared > MAX_ARCHIVE_BYTES) throw new Error('Theme pack archive is too large');
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length > MAX_ARCHIVE_BYTES) throw new Error('Theme pack archive is too large');
  return bytes;
}

async function installRemote(address: string, sha256?: string): Promise<ThemePack | null> {
  const shell = getShell();
  if (!shell?.invokeWithBody) return null;
  // A store archive installs only when its digest matches the one the index lists: an entry that
  // lists none is refused before anything is downloaded.
  if (typeof sha256 !== 'string' || sha256.trim() === '') {
    console.warn('[themepack] refused a store archive without a digest:', address);
    return null;
  }
  let bytes: Uint8Array;
  try {
    bytes = await downloadArchive(address);
  } catch (error) {
    console.warn('[themepack] download failed:', error);
    return null;
  }
  return finishInstall(shell.invokeWithBody('themepack_install_download', { sha256 }, [bytes]));
}

async function loadInstalledPacks(): Promise<ThemePack[]> {
  const root = await packFolderRoot();
  if (!root) return [];
  await ensureDir(root);
  let names: unknown;
  try {
    names = await invoke<unknown>('fs_read_dir', { path: root });
  } catch {
    return [];
  }
  if (!Array.isArray(names)) return [];
  const packs = await Promise.all(
    names
      // A name starting with "." is an install still being written (or cut short by a crash).
      .filter((name): name is string => typeof name === 'string' && !name.startsWith('.'))
      .map((name) => loadPack(root + '/' + name)),
  );
  return packs.filter((pack): pack is ThemePack => pack !== null);
}

function dataUrlOfInternal(path: string): string | null {
  const key = '/res/' + path.replace(/^\/+/, '').replace(/^res\//, '');
  const text = internalThemeFiles[key];
  if (text === undefined) return null;
  return textDataUrl(key, text);
}

// Started with "--default-theme": the selection is dropped before anything of the pack is shown
// again, so that a pack that hides the page cannot keep the user out. The pack stays installed.
async function startsWithDefaultLook(): Promise<boolean> {
  try {
    return (await invoke<unknown>('themepack_take_default_look')) === true;
  } catch {
    return false;
  }
}

export function createThemePackService(): ThemePackService {
  return {
    async initCurrentTheme(stored) {
      if (await startsWithDefaultLook()) {
        removeBackgroundFrame();
        fadeOutBackdrop();
        removeCss();
        clearCache();
        await emit(THEME_SWITCHED_EVENT, null).catch(() => undefined);
        return null;
      }
      const cached = readSelection();
      const selection = stored === undefined ? cached : stored;
      if (!selection) {
        removeCss();
        // The web view's storage kept a pack the settings file no longer names (its write was
        // lost): the other windows applied it at their load and must drop it too.
        if (cached) {
          clearCache();
          await emit(THEME_SWITCHED_EVENT, null);
        }
        return null;
      }
      const pack = await loadPack(selection.path);
      // The other windows applied the stored CSS at their load: they follow what changed here.
      if (!pack) {
        removeCss();
        fadeOutBackdrop();
        clearCache();
        await emit(THEME_SWITCHED_EVENT, null);
        return null;
      }
      if (pack.hash !== selection.hash || !readCache(selection)) {
        await applyPack(pack);
        await emit(THEME_SWITCHED_EVENT, { path: pack.path, hash: pack.hash });
        fadeOutBackdrop();
        if (frameApp(pack) && typeof pack.blurHash === 'string') showBackdrop(pack.blurHash);
      }
      if (frameApp(pack)) await showFrameOf(pack);
      else fadeOutBackdrop();
      return pack;
    },

    async selectTheme(pack) {
      // A pack refused for its path or its style sheet leaves the current look as it is.
      if (pack !== null && !(await mayApply(pack))) throw new Error('Invalid theme pack path');
      const css = pack === null ? '' : await loadPackCss(pack);
      removeBackgroundFrame();
      fadeOutBackdrop();
      if (pack === null) {
        removeCss();
        clearCache();
        await emit(THEME_SWITCHED_EVENT, null);
        return;
      }
      await applyPack(pack, css);
      if (frameApp(pack)) {
        if (typeof pack.blurHash === 'string' && pack.blurHash) showBackdrop(pack.blurHash);
        await showFrameOf(pack);
      }
      await emit(THEME_SWITCHED_EVENT, { path: pack.path, hash: pack.hash });
    },

    async loadAllThemePacks() {
      const builtin = await Promise.all(BUILTIN_THEME_IDS.map((id) => loadPack(BUILTIN_PREFIX + id)));
      const installed = await loadInstalledPacks();
      return [...builtin.filter((pack): pack is ThemePack => pack !== null), ...installed];
    },

    installThemePack(path) {
      return finishInstall(invoke('themepack_install_archive', { path }));
    },

    installThemePackFromDirectory(path) {
      const curated = curatedIdOf(path);
      if (curated !== null) return installCurated(curated);
      return finishInstall(invoke('themepack_install_folder', { path }));
    },

    installRemoteThemePack(address, sha256) {
      return installRemote(address, sha256);
    },

    async uninstallThemePack(pack) {
      if (internalPackOf(pack.path)) throw new Error('Cannot uninstall builtin theme');
      const root = await packFolderRoot();
      if (!root || !isPackFolder(pack.path, root)) throw new Error('Invalid theme pack path');
      await invoke('fs_remove', { path: normalisePackPath(pack.path) });
    },

    resolveBundledResUrl: dataUrlOfInternal,

    getCuratedThemeAssetUrl(id, relativePath) {
      return dataUrlOfInternal(`theme-store/curated/${id}/${relativePath.replace(/^@\//, '')}`);
    },
  };
}

// Every window: the selected pack's CSS before the first frame, and again whenever another window
// switches. A window that finds the selection without its CSS (storage was full) loads the pack.
let applying = 0;

function isSelectionHint(value: unknown): value is ThemePackSelection | null {
  if (value === null) return true;
  const record = value as Partial<ThemePackSelection> | undefined;
  return !!record && typeof record.path === 'string' && typeof record.hash === 'string';
}

// The switch event names the selection it announces: each window has its own web process under
// automation, and a storage write may reach another process after the event does.
function applySelection(hint?: unknown): void {
  const selection = isSelectionHint(hint) ? hint : readSelection();
  const generation = ++applying;
  if (!selection) {
    removeCss();
    return;
  }
  const cache = readCache(selection);
  if (cache) {
    applyCss(cache.css);
    return;
  }
  void loadPackCss(selection)
    .then((css) => {
      if (generation === applying) applyCss(css);
    })
    .catch(() => undefined);
}

export function applyThemeAtLoad(): void {
  applySelection();
  void listen(THEME_SWITCHED_EVENT, (payload) => applySelection(payload));
  window.addEventListener('storage', (event) => {
    if (event.key === SELECTION_KEY || event.key === CACHE_KEY || event.key === null) applySelection();
  });
}
