// Every installed source script and the built-in local source behind one method set: loading them
// at start, the user's settings per source, the active source, and installing, updating and
// removing scripts.
import { compareVersions, validate } from 'compare-versions';
import { nanoid } from 'nanoid';
import { LxRuntimeError, scriptErrorOf, throwIfAborted } from '../failure';
import { headerLineFault, readScriptHeader, sourceDisplayName } from '../worker';
import type { WorkerDiagnostic, WorkerHostHooks } from '../worker-host';
import { RADIO_PLATFORMS } from '@infra/music-sheet';
import { isRemoteAddress, originOf, trustedScriptAddress } from './install-address';
import { resolveLyric } from './lyric';
import { getMediaSource, type SourceDirectory } from './media-source';
import type { MediaMetaAccess } from './media-meta-access';
import { methodHooks } from './method-hooks';
import { PluginEntries, type PluginEntry, type ScriptHost } from './plugin-entries';
import {
  CACHE_FILE,
  CACHE_STORAGE_KEY,
  LEGACY_PLUGIN_FOLDER,
  META_FILE,
  PLUGIN_FOLDER,
  cacheText,
  fileFailureReason,
  isScriptName,
  joinPath,
  listFolder,
  loadMeta,
  readCachedPlugins,
  readScriptFile,
  readText,
  SCRIPT_MAX_BYTES,
  SCRIPT_TOO_LARGE,
  removeFile,
  removeFileOrFail,
  tellMetaSaveFailed,
  writeText,
  type Invoke,
} from './plugin-files';
import { UNTRUSTED_ADDRESS, downloadScript, type DownloadOptions } from './script-download';
import { installOriginOf, isSameScript, originLabel } from './script-identity';
import { computeSourceHash } from './source-hash';
import { localPluginHost, lyricContext, type TrackFactsSource } from './track-facts';
import {
  LOCAL_PLATFORM,
  type BuiltinPlugin,
  type CallPluginMethodOptions,
  type GetMediaSourceOptions,
  type LocalPluginHost,
  type LyricResult,
  type MediaSourceResult,
  type MusicItemLike,
  type PluginDelegate,
  type PluginMeta,
  type PluginMetaMap,
  type PluginOperationResult,
  type UpdateAlert,
} from './types';

const DOWNLOAD_LIMIT_MS = 20000;
const ALERT_NAME_LIMIT = 100;
const ACTIVE_KEY = 'plugin.activeSourceHash';
const NO_VERSION_CHECK_KEY = 'plugin.notCheckPluginVersion';

export interface PluginManagerDeps {
  invoke: Invoke;
  createHost(hooks: WorkerHostHooks): ScriptHost;
  readConfig(key: string): Promise<unknown>;
  writeConfig(key: string, value: unknown): void;
  log(entry: { level: string; timestamp: string; source: 'renderer'; messages: string[] }): void;
  localPlugin: BuiltinPlugin & { setHost?(host: LocalPluginHost): void };
  mediaMeta(): MediaMetaAccess;
  getRawMusicItem(platform: string, id: string): Promise<Record<string, unknown> | null>;
  fetchText(url: string, timeoutMs: number): Promise<string | null>;
  storage?: Storage;
  userDataPath?(): string;
}

type Listener<T> = (value: T) => void;

/** A stored script read at start-up. */
interface ScriptFile {
  name: string;
  path: string;
  code: string;
  sourceHash: string;
}

/** How many scripts' workers start at the same time when the window starts. */
const PARALLEL_SCRIPT_STARTS = 4;

/** Runs `work` for every item, in the items' order, with at most `limit` running at once. */
async function forEachLimited<T>(
  items: readonly T[],
  limit: number,
  work: (item: T, index: number) => Promise<void>,
): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const index = next++;
      await work(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}

declare global {
  interface Window {
    __ulvoActiveSourceHash?: string;
  }
}

const SCRIPT_THREW = '音源脚本出错：';
const SCRIPT_NOT_SAVED = '音源文件无法保存：';
const SCRIPT_NOT_REMOVED = '音源文件无法删除，音源仍在：';

function quotedName(name: string): string {
  return name ? `「${Array.from(name).slice(0, ALERT_NAME_LIMIT).join('')}」` : '（无名称）';
}

/** Why an update that would put another script in this one's place is refused. */
function renamedUpdate(installed: string, served: string): string {
  return `更新地址提供的是另一个音源${quotedName(served)}，不是已安装的${quotedName(installed)}；更新不能改变音源的名称，已拒绝更新`;
}

export interface InstallOptions {
  /** The user agreed that this file replaces the installed script of the same name from a file. */
  replaceFile?: boolean;
}
const FROM_LIMIT = 200;

/** The last part of a path, as the card shows where a script came from. */
function fileNameOf(path: string): string | undefined {
  const name = path.split(/[\\/]/).pop()?.trim();
  return name ? Array.from(name).slice(0, FROM_LIMIT).join('') : undefined;
}

function failure(message: string): PluginOperationResult {
  return { success: false, message };
}

function errorMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message ? message : 'Unknown error';
}

/** compare-versions on texts it understands; anything else counts as not greater. */
function versionGreater(a: string | undefined, b: string | undefined, orEqual = false): boolean {
  if (!a || !b || !validate(a) || !validate(b)) return false;
  const order = compareVersions(a, b);
  return orEqual ? order >= 0 : order > 0;
}

function scriptIdentity(code: string): string {
  return readScriptHeader(code).name?.trim() ?? '';
}

/** Platforms of the app's own; a script announcing one of them would stand in for it. */
const RESERVED_PLATFORMS = new Set<string>([LOCAL_PLATFORM, ...RADIO_PLATFORMS]);

function functionMembers(plugin: BuiltinPlugin): string[] {
  return Object.keys(plugin).filter((key) => typeof plugin[key] === 'function' && key in methodHooks);
}

export class PluginManager {
  /** Every script found at start-up has announced its sources or failed. */
  readonly ready: Promise<void>;
  /**
   * The settings, the built-in source and the stored scripts are known; the scripts' workers may
   * still be starting, and each joins the list when it announces.
   */
  readonly opened: Promise<void>;
  private markOpened: () => void = () => {};
  /** Source hashes of the start-up scripts whose workers have not answered yet. */
  private readonly starting = new Set<string>();
  private joinedSignal: Promise<void> = Promise.resolve();
  private signalJoined: () => void = () => {};
  private readonly entries = new PluginEntries(
    () => this.meta,
    () => this.activeHash(),
  );
  private meta: PluginMetaMap = {};
  // False once an unreadable meta file could not be moved aside: it is never written over.
  private metaWritable = true;
  // Set while saves of the settings fail, so that the user is told once, not at every change.
  private metaSaveFailing = false;
  private folder = '';
  private dataPath = '';
  private readonly listListeners = new Set<Listener<PluginDelegate[]>>();
  private readonly alertListeners = new Set<Listener<UpdateAlert>>();

  constructor(private readonly deps: PluginManagerDeps) {
    this.opened = new Promise<void>((resolve) => (this.markOpened = resolve));
    this.armJoinSignal();
    this.ready = this.start()
      .catch((error: unknown) => {
        console.error('[PluginManager] Initialization failed:', error);
      })
      .finally(() => {
        this.starting.clear();
        this.markOpened();
        this.signalJoined();
      });
  }

  // ---- start-up ----

  private async start(): Promise<void> {
    this.dataPath = await this.resolveUserData();
    if (!this.dataPath) {
      console.warn('[PluginManager] Unable to resolve userData path, skip disk loading');
      return;
    }
    this.folder = joinPath(this.dataPath, PLUGIN_FOLDER);
    await this.deps.invoke('fs_mkdir', { path: this.folder }).catch(() => undefined);
    const loaded = await loadMeta(this.deps.invoke, this.metaPath());
    this.meta = loaded.meta;
    this.metaWritable = loaded.writable;
    this.deps.localPlugin.setHost?.(localPluginHost(this.trackFacts()));
    this.registerLocalPlugin();
    this.notify();
    await this.migrateLegacy();
    const files = await this.readScriptFiles();
    await this.restoreStoredActive(files);
    this.markOpened();
    await this.startScripts(files);
    await this.assignOrders();
    this.restoreActive();
    this.notify();
  }

  private async resolveUserData(): Promise<string> {
    if (this.deps.userDataPath) return this.deps.userDataPath();
    try {
      const context = await this.deps.invoke<{ appPath?: { userData?: unknown } }>('global_context_get');
      const path = context?.appPath?.userData;
      if (typeof path === 'string' && path) return path;
    } catch {
      // fall back to what the window already knows
    }
    const known = (globalThis as { globalContext?: { appPath?: { userData?: unknown } } }).globalContext;
    return typeof known?.appPath?.userData === 'string' ? known.appPath.userData : '';
  }

  private metaPath(): string {
    return joinPath(this.dataPath, META_FILE);
  }

  private registerLocalPlugin(): void {
    const plugin = this.deps.localPlugin;
    const delegate: PluginDelegate = {
      platform: plugin.platform,
      _path: plugin._path,
      supportedMethod: functionMembers(plugin),
      hash: LOCAL_PLATFORM,
      sourceHash: LOCAL_PLATFORM,
      path: '',
    };
    this.entries.set({
      hash: LOCAL_PLATFORM,
      sourceHash: LOCAL_PLATFORM,
      instance: plugin,
      delegate,
      filePath: '',
      identity: '',
    });
  }

  private async migrateLegacy(): Promise<void> {
    const legacy = joinPath(this.dataPath, LEGACY_PLUGIN_FOLDER);
    for (const name of await listFolder(this.deps.invoke, legacy)) {
      if (!isScriptName(name)) continue;
      const path = joinPath(legacy, name);
      try {
        const code = await readText(this.deps.invoke, path);
        const sourceHash = code ? await computeSourceHash(code) : '';
        if (!code || !sourceHash || this.entries.hasScript(sourceHash)) {
          await removeFile(this.deps.invoke, path);
          continue;
        }
        await writeText(this.deps.invoke, this.newScriptPath(), code);
        await removeFile(this.deps.invoke, path);
      } catch (error) {
        console.error(`[PluginManager] Migrate legacy plugin failed ${name}:`, error);
      }
    }
  }

  /** The stored scripts in the order the folder lists them; of two identical files the first. */
  private async readScriptFiles(): Promise<ScriptFile[]> {
    const names = (await listFolder(this.deps.invoke, this.folder)).filter(isScriptName);
    const files = await Promise.all(names.map((name) => this.readScriptFile(name)));
    const seen = new Set<string>();
    return files.filter((file): file is ScriptFile => {
      if (!file || seen.has(file.sourceHash) || this.entries.hasScript(file.sourceHash)) return false;
      seen.add(file.sourceHash);
      return true;
    });
  }

  // The scripts' workers start side by side, a few at a time, and nothing waits for all of them: a
  // script whose start-up hangs holds only its own sources. Each script joins the list as it
  // announces, at the place the folder gives it, so the list ends as loading them one after the
  // other would have left it.
  private async startScripts(files: readonly ScriptFile[]): Promise<void> {
    for (const file of files) this.starting.add(file.sourceHash);
    const firstRank = this.entries.reserveRanks(files.length);
    await forEachLimited(files, PARALLEL_SCRIPT_STARTS, async (file, index) => {
      const entries = await this.parse(file.code, file.sourceHash, file.path).catch((error: unknown) => {
        console.error(`[PluginManager] Failed to load plugin file ${file.name}:`, error);
        return [];
      });
      this.join(file.sourceHash, entries, firstRank + index);
    });
    console.log(`[PluginManager] Loaded ${this.entries.size} plugins`);
  }

  private join(sourceHash: string, entries: readonly PluginEntry[], rank: number): void {
    this.starting.delete(sourceHash);
    // The user installed the same text meanwhile: that copy stays, this worker goes.
    if (entries.length && this.entries.hasScript(sourceHash)) entries[0].host?.terminate();
    else for (const entry of entries) if (!this.entries.has(entry.hash)) this.entries.set(entry, rank);
    if (entries.length) this.notify();
    this.signalJoined();
  }

  private armJoinSignal(): void {
    this.joinedSignal = new Promise<void>((resolve) => {
      this.signalJoined = () => {
        this.armJoinSignal();
        resolve();
      };
    });
  }

  /** Waits until `found` holds or no start-up script can still make it hold. */
  private async whenJoined(found: () => boolean): Promise<void> {
    await this.opened;
    while (!found() && this.starting.size) await this.joinedSignal;
  }

  /** Waits for the source a call names: by hash, or any source that serves the platform. */
  private whenSourceJoined(hash: string | undefined, platform: string | undefined): Promise<void> {
    if (hash) return this.whenJoined(() => this.entries.has(hash));
    if (platform !== undefined) return this.whenJoined(() => !!this.entries.findByPlatform(platform));
    return this.opened;
  }

  private async readScriptFile(name: string): Promise<ScriptFile | null> {
    try {
      const path = joinPath(this.folder, name);
      const code = await readText(this.deps.invoke, path);
      if (!code) return null;
      const sourceHash = await computeSourceHash(code);
      return sourceHash ? { name, path, code, sourceHash } : null;
    } catch (error) {
      console.error(`[PluginManager] Failed to load plugin file ${name}:`, error);
      return null;
    }
  }

  private async assignOrders(): Promise<void> {
    const orders = Object.values(this.meta)
      .map((meta) => meta?.order)
      .filter((order): order is number => typeof order === 'number');
    let next = orders.length ? Math.max(...orders) + 1 : 0;
    let changed = false;
    for (const { hash } of this.entries.all()) {
      if (typeof this.meta[hash]?.order === 'number') continue;
      this.meta[hash] = { ...this.meta[hash], order: next++ };
      changed = true;
    }
    if (changed) await this.saveMeta();
  }

  /** The stored choice holds from the start when its script is still on disk. */
  private async restoreStoredActive(files: readonly ScriptFile[]): Promise<void> {
    const stored = await this.readConfigSafe(ACTIVE_KEY);
    if (typeof stored === 'string' && stored && files.some((file) => file.sourceHash === stored)) {
      window.__ulvoActiveSourceHash = stored;
    }
  }

  /** Once every script has answered: a choice whose script failed passes to the first script. */
  private restoreActive(): void {
    const current = this.activeHash();
    if (current && this.entries.hasScript(current)) return;
    const first = this.entries.scripts()[0];
    if (first) this.storeActive(first.sourceHash);
  }

  // ---- parsing ----

  private async parse(
    code: string,
    sourceHash: string,
    path: string,
    failed: { scriptError?: string } = {},
  ): Promise<PluginEntry[]> {
    const name = sourceDisplayName(code);
    // The log names the script as its header does, where the shown name could not be read.
    const logName = readScriptHeader(code).name ?? name;
    const host = this.deps.createHost({
      onDiagnostic: (diagnostic) => this.logScript(sourceHash, diagnostic, logName),
      onUpdateAlert: () => this.flushAlerts(),
      onSwitchedOff: (reason) => void this.switchOff(host, reason),
    });
    try {
      const announced = (await host.initialize(code)).filter(
        (record) => !RESERVED_PLATFORMS.has(String(record.platform)),
      );
      if (!announced.length) {
        host.terminate();
        return [];
      }
      const sourceName = name;
      const identity = scriptIdentity(code);
      return announced.map((record) => {
        const hash = `${sourceHash}:${String(record.platform)}`;
        const delegate: PluginDelegate = { ...record, hash, sourceHash, path, sourceName };
        return { hash, sourceHash, host, delegate, filePath: path, identity };
      });
    } catch (error) {
      host.terminate();
      const failure =
        error instanceof LxRuntimeError ? error.failure : { code: 'worker-unavailable' as const };
      this.logScript(sourceHash, { event: 'worker-error', level: 'warn', failure }, logName);
      failed.scriptError = scriptErrorOf(error);
      return [];
    }
  }

  // The script's name tells the user's report which script failed; the host redacts every line.
  private logScript(sourceHash: string, diagnostic: WorkerDiagnostic, name?: string): void {
    try {
      this.deps.log({
        level: diagnostic.level,
        timestamp: new Date().toISOString(),
        source: 'renderer',
        messages: ['[lx-plugin]', JSON.stringify({ sourceHash, name, ...diagnostic })],
      });
    } catch {
      // diagnostics never stop a script
    }
  }

  // ---- calling ----

  async callPluginMethod(options: CallPluginMethodOptions): Promise<unknown> {
    await this.whenSourceJoined(options.hash, options.platform);
    const { method, signal } = options;
    throwIfAborted(signal);
    const entry = options.hash
      ? this.entries.get(options.hash)
      : options.platform !== undefined
        ? this.entries.get(this.entries.findByPlatform(options.platform)?.hash ?? '')
        : undefined;
    if (!entry) throw new LxRuntimeError('plugin-not-found');
    const platform = entry.delegate.platform;
    const hook = methodHooks[method];
    const args = options.args ?? [];
    if (!this.entries.implementsMethod(entry, method)) {
      if (hook?.fallback) return hook.fallback([...args], platform);
      throw new Error(`[PluginManager] Method ${method} not implemented by ${platform}`);
    }
    const callArgs = hook?.before ? hook.before([...args]) : [...args];
    const result = entry.host
      ? await entry.host.callMethod(platform, method, callArgs, options.timeoutMs, signal)
      : await (entry.instance?.[method] as (...values: unknown[]) => unknown)(...callArgs);
    throwIfAborted(signal);
    return hook?.after ? hook.after(result, platform, args) : result;
  }

  private sourceDirectory(): SourceDirectory {
    return {
      call: (options) => this.callPluginMethod(options),
      delegate: (hash) => this.entries.get(hash)?.delegate,
      meta: (hash) => this.meta[hash] ?? {},
      findByPlatform: (platform) => this.entries.findByPlatform(platform),
      implementsMethod: (hash, method) => {
        const entry = this.entries.get(hash);
        return entry ? this.entries.implementsMethod(entry, method) : false;
      },
    };
  }

  async getMediaSource(options: GetMediaSourceOptions): Promise<MediaSourceResult | null> {
    await this.whenSourceJoined(options.hash, undefined);
    return getMediaSource(this.sourceDirectory(), options);
  }

  async getLyric(musicItem: MusicItemLike): Promise<LyricResult | null> {
    await this.whenSourceJoined(
      undefined,
      typeof musicItem.platform === 'string' ? musicItem.platform : undefined,
    );
    return resolveLyric({ musicItem }, lyricContext(this.trackFacts()));
  }

  private trackFacts(): TrackFactsSource {
    return {
      deps: this.deps,
      call: (options) => this.callPluginMethod(options),
      searchPlugins: (type) => this.entries.listSearchPlugins(type),
    };
  }

  // ---- install, update, uninstall ----

  private newScriptPath(): string {
    return joinPath(this.folder, `${nanoid()}.js`);
  }

  private download(address: string, options?: DownloadOptions): Promise<string> {
    return downloadScript(this.deps.invoke, address, DOWNLOAD_LIMIT_MS, options);
  }

  async installPlugin(source: string, options: InstallOptions = {}): Promise<PluginOperationResult> {
    await this.ready;
    try {
      if (!source) return failure('Empty plugin path');
      let code: string;
      let address: string | undefined;
      if (isRemoteAddress(source)) {
        if (!trustedScriptAddress(source)) return failure(UNTRUSTED_ADDRESS);
        code = await this.download(source);
        address = source;
      } else {
        const text = await readScriptFile(this.deps.invoke, source);
        if (text === null) return failure('Unable to read plugin file');
        if (typeof text !== 'string') return failure(SCRIPT_TOO_LARGE);
        code = text;
      }
      return await this.installCode(code, address, address ?? fileNameOf(source), options);
    } catch (error) {
      console.error('[PluginManager] Install failed:', error);
      return failure(errorMessage(error));
    }
  }

  /** `fileName` names the dropped file the text came from, if any. */
  async installPluginFromCode(
    code: string,
    fileName?: string,
    options: InstallOptions = {},
  ): Promise<PluginOperationResult> {
    await this.ready;
    // Counted in UTF-16 units: at least one byte each, so a text within this is within the cap.
    if (code.length > SCRIPT_MAX_BYTES) return failure(SCRIPT_TOO_LARGE);
    try {
      return await this.installCode(
        code,
        undefined,
        typeof fileName === 'string' ? fileNameOf(fileName) : undefined,
        options,
      );
    } catch (error) {
      console.error('[PluginManager] Install from code failed:', error);
      return failure(errorMessage(error));
    }
  }

  private fileScriptsNamed(name: string): PluginEntry[] {
    if (name === '') return [];
    return this.entries
      .scripts()
      .filter(
        (entry) =>
          entry.identity === name && originLabel(this.meta[entry.hash]?.installOrigin)?.kind === 'file',
      );
  }

  private async installCode(
    code: string,
    address: string | undefined,
    installedFrom: string | undefined,
    options: InstallOptions = {},
  ): Promise<PluginOperationResult> {
    if (!this.folder) return failure('Unable to read plugin file');
    const sourceHash = await computeSourceHash(code);
    if (!sourceHash) return failure('Empty plugin code');
    const origin = installOriginOf(address, sourceHash);
    if (this.entries.hasScript(sourceHash)) return failure('Plugin already installed');
    const path = this.newScriptPath();
    try {
      await writeText(this.deps.invoke, path, code);
    } catch (error) {
      return failure(`${SCRIPT_NOT_SAVED}${fileFailureReason(error)}`);
    }
    const failed: { scriptError?: string } = {};
    const added = await this.parse(code, sourceHash, path, failed);
    const undo = async () => {
      added[0]?.host?.terminate();
      await removeFile(this.deps.invoke, path);
    };
    if (!added.length) {
      await removeFile(this.deps.invoke, path);
      // A script that threw while it loaded says why in its own words.
      return failure(
        failed.scriptError
          ? `${SCRIPT_THREW}${failed.scriptError}`
          : (headerLineFault(code) ?? 'Failed to parse plugin'),
      );
    }
    const identity = { name: added[0].identity, origin };
    const replaced = this.entries
      .scripts()
      .filter((entry) =>
        isSameScript({ name: entry.identity, origin: this.meta[entry.hash]?.installOrigin }, identity),
      );
    if (replaced.length && !(await this.readConfigSafe(NO_VERSION_CHECK_KEY))) {
      const oldVersion = replaced[0].delegate.version;
      const newVersion = added[0].delegate.version;
      if (versionGreater(oldVersion, newVersion)) {
        await undo();
        return failure(`Existing version ${oldVersion} > ${newVersion}`);
      }
    }
    // A file has no address to tie two texts together: one of the same name from a file is the
    // same script only when the user says so, and only a newer version is offered.
    const fromFile = address === undefined ? this.fileScriptsNamed(identity.name) : [];
    if (fromFile.length) {
      const oldVersion = fromFile[0].delegate.version;
      const newVersion = added[0].delegate.version;
      const checked = !(await this.readConfigSafe(NO_VERSION_CHECK_KEY));
      if (checked && versionGreater(oldVersion, newVersion, true)) {
        await undo();
        return failure(`Existing version ${oldVersion} >= ${newVersion}`);
      }
      if (!options.replaceFile) {
        await undo();
        return {
          success: false,
          message: 'Replace the installed script?',
          replaces: {
            name: fromFile[0].delegate.sourceName ?? identity.name,
            version: oldVersion,
            newVersion,
            installedFrom: this.meta[fromFile[0].hash]?.installedFrom,
          },
        };
      }
      replaced.push(...fromFile);
    }
    for (const sourceOfOld of new Set(replaced.map((entry) => entry.sourceHash))) {
      await this.dropScript(sourceOfOld, true);
    }
    for (const entry of added) {
      this.entries.set(entry);
      this.meta[entry.hash] = {
        ...this.meta[entry.hash],
        installOrigin: origin,
        installedAt: Date.now(),
        ...(installedFrom ? { installedFrom } : {}),
      };
    }
    await this.saveMeta();
    this.storeActive(sourceHash);
    this.notify();
    return { success: true };
  }

  /** Ends a script's worker, deletes its file and its delegates. */
  private async dropScript(sourceHash: string, keepMeta: boolean): Promise<void> {
    const entries = this.entries.ofScript(sourceHash);
    for (const host of new Set(entries.map((entry) => entry.host))) host?.terminate();
    for (const path of new Set(entries.map((entry) => entry.filePath))) {
      if (path) await removeFile(this.deps.invoke, path);
    }
    for (const entry of entries) {
      this.entries.delete(entry.hash);
      if (!keepMeta) delete this.meta[entry.hash];
    }
  }

  async uninstallPlugin(hash: string): Promise<PluginOperationResult> {
    await this.ready;
    const entry = this.entries.get(hash) ?? this.entries.ofScript(hash)[0];
    if (!entry) return failure('Plugin not found');
    if (entry.instance) return failure('Cannot uninstall builtin plugin');
    const wasActive = this.activeHash() === entry.sourceHash;
    // A script whose file stays would be back at the next start: it stays installed now too.
    try {
      for (const path of new Set(this.entries.ofScript(entry.sourceHash).map((each) => each.filePath))) {
        if (path) await removeFileOrFail(this.deps.invoke, path);
      }
    } catch (error) {
      return failure(`${SCRIPT_NOT_REMOVED}${fileFailureReason(error)}`);
    }
    await this.dropScript(entry.sourceHash, false);
    await this.saveMeta();
    if (wasActive) this.storeActive(this.entries.scripts()[0]?.sourceHash ?? '');
    this.notify();
    return { success: true };
  }

  async updatePlugin(hash: string): Promise<PluginOperationResult> {
    await this.ready;
    const found = this.entries.get(hash);
    if (!found) return failure('Plugin not found');
    const srcUrl = this.entries.ofScript(found.sourceHash).find((entry) => entry.delegate.srcUrl)
      ?.delegate.srcUrl;
    if (!srcUrl) return failure('Plugin has no srcUrl for update');
    return this.updateFrom(found, srcUrl);
  }

  private async updateFrom(found: PluginEntry, srcUrl: string): Promise<PluginOperationResult> {
    let added: PluginEntry[] = [];
    let written = '';
    try {
      if (!trustedScriptAddress(srcUrl)) return failure(UNTRUSTED_ADDRESS);
      // The update address is the script's word, not the user's: it reaches what the script may.
      const code = await this.download(srcUrl, { scriptGiven: true });
      const sourceHash = await computeSourceHash(code);
      if (!sourceHash || sourceHash === found.sourceHash) return failure('No update available');
      const path = this.newScriptPath();
      added = await this.parse(code, sourceHash, path);
      if (!added.length) return failure(headerLineFault(code) ?? 'Failed to parse new plugin version');
      // An update address may be taken over; what it serves must still be this script.
      if (added[0].identity !== found.identity) {
        added[0].host?.terminate();
        return failure(renamedUpdate(found.identity, added[0].identity));
      }
      const old = this.entries.ofScript(found.sourceHash);
      if (!(await this.readConfigSafe(NO_VERSION_CHECK_KEY))) {
        for (const entry of old) {
          const next = added.find((candidate) => candidate.delegate.platform === entry.delegate.platform);
          const [oldVersion, newVersion] = [entry.delegate.version, next?.delegate.version];
          if (next && versionGreater(oldVersion, newVersion, true)) {
            added[0].host?.terminate();
            return failure(`Current ${oldVersion} >= new ${newVersion}`);
          }
        }
      }
      await writeText(this.deps.invoke, path, code);
      written = path;
      if (this.entries.get(found.hash) !== found || this.entries.hasScript(sourceHash)) {
        throw new Error('Plugin changed while updating');
      }
      const wasActive = this.activeHash() === found.sourceHash;
      const carried = new Map(old.map((entry) => [entry.delegate.platform, this.meta[entry.hash]]));
      await this.dropScript(found.sourceHash, false);
      for (const entry of added) {
        this.entries.set(entry);
        const meta = carried.get(entry.delegate.platform);
        if (meta) this.meta[entry.hash] = meta;
      }
      if (wasActive) this.storeActive(sourceHash);
      await this.saveMeta();
      this.notify();
      return { success: true };
    } catch (error) {
      console.error('[PluginManager] Update failed:', error);
      added[0]?.host?.terminate();
      if (written) await removeFile(this.deps.invoke, written);
      return failure(errorMessage(error));
    }
  }

  /**
   * Runs unattended, so it fetches only from the origin each script was installed from; an update
   * address anywhere else waits for the user to update that script themselves.
   */
  async updateAllPlugins(): Promise<{ updated: number; failed: number }> {
    await this.ready;
    let updated = 0;
    let failed = 0;
    const seen = new Set<string>();
    for (const entry of this.entries.scripts()) {
      if (seen.has(entry.sourceHash) || !entry.delegate.srcUrl) continue;
      seen.add(entry.sourceHash);
      const installedFrom = this.meta[entry.hash]?.installOrigin;
      if (!installedFrom || originOf(entry.delegate.srcUrl) !== installedFrom) continue;
      const result = await this.updateFrom(entry, entry.delegate.srcUrl);
      if (result.success) updated++;
      else failed++;
    }
    return { updated, failed };
  }

  // ---- list, meta, active ----

  getAllPlugins(): PluginDelegate[] {
    return this.entries.delegates();
  }

  /** The script that serves a platform: the one in use where it serves it, as playback chooses. */
  getPluginByPlatform(platform: string): PluginDelegate | undefined {
    return this.entries.findByPlatform(platform);
  }

  getCachedPlugins(): PluginDelegate[] | undefined {
    return readCachedPlugins(this.deps.storage);
  }

  getAllPluginMeta(): PluginMetaMap {
    return this.meta;
  }

  async setPluginMeta(hash: string, patch: Partial<PluginMeta>): Promise<void> {
    await this.opened;
    this.mergeMeta(hash, patch);
    await this.saveMeta();
  }

  async batchSetPluginMeta(changes: readonly { hash: string; meta: Partial<PluginMeta> }[]): Promise<void> {
    await this.opened;
    for (const { hash, meta } of changes) this.mergeMeta(hash, meta);
    await this.saveMeta();
  }

  /** A user switching a script back on also lifts an automatic switch-off and starts it again. */
  private mergeMeta(hash: string, patch: Partial<PluginMeta>): void {
    const merged: PluginMeta = { ...this.meta[hash], ...patch };
    if (patch.enabled === true && merged.disabledReason !== undefined) {
      delete merged.disabledReason;
      const host = this.entries.get(hash)?.host;
      if (host?.isSwitchedOff) host.revive?.();
    }
    this.meta[hash] = merged;
  }

  /**
   * A script whose worker had to be ended again and again: its sources are switched off with the
   * reason, which the source manager shows, and it stops being the active source.
   */
  private async switchOff(host: ScriptHost, reason: string): Promise<void> {
    const entries = this.entries.scripts().filter((entry) => entry.host === host);
    if (!entries.length) return;
    for (const entry of entries) {
      this.meta[entry.hash] = { ...this.meta[entry.hash], enabled: false, disabledReason: reason };
    }
    this.logScript(entries[0].sourceHash, {
      event: 'worker-error',
      level: 'error',
      failure: { code: 'worker-stopped' },
    });
    if (this.activeHash() === entries[0].sourceHash) this.storeActive('');
    await this.saveMeta();
    this.notify();
  }

  private async saveMeta(): Promise<void> {
    if (!this.dataPath || !this.metaWritable) return;
    try {
      await writeText(this.deps.invoke, this.metaPath(), JSON.stringify(this.meta));
      this.metaSaveFailing = false;
    } catch (error) {
      console.error('[PluginManager] Failed to save plugin meta:', error);
      if (!this.metaSaveFailing) tellMetaSaveFailed(this.metaPath(), error);
      this.metaSaveFailing = true;
    }
  }

  /** The active script as chosen so far, without waiting for start-up. */
  activeHash(): string {
    return window.__ulvoActiveSourceHash ?? '';
  }

  private storeActive(sourceHash: string): void {
    window.__ulvoActiveSourceHash = sourceHash;
    try {
      this.deps.writeConfig(ACTIVE_KEY, sourceHash);
    } catch {
      // the choice holds for this run
    }
  }

  private async readConfigSafe(key: string): Promise<unknown> {
    try {
      return await this.deps.readConfig(key);
    } catch {
      return undefined;
    }
  }

  async setActiveSourceHash(sourceHash: string): Promise<void> {
    await this.opened;
    this.storeActive(sourceHash);
    this.notify();
  }

  async getActiveSourceHash(): Promise<string> {
    await this.ready;
    const current = window.__ulvoActiveSourceHash;
    if (current) return current;
    const stored = await this.readConfigSafe(ACTIVE_KEY);
    return typeof stored === 'string' ? stored : '';
  }

  // ---- notifications ----

  onPluginListChanged(listener: Listener<PluginDelegate[]>): () => void {
    this.listListeners.add(listener);
    return () => this.listListeners.delete(listener);
  }

  onPluginUpdateAlert(listener: Listener<UpdateAlert>): () => void {
    this.alertListeners.add(listener);
    this.flushAlerts();
    return () => this.alertListeners.delete(listener);
  }

  private writeCaches(): void {
    const text = cacheText(this.getAllPlugins());
    try {
      this.deps.storage?.setItem(CACHE_STORAGE_KEY, text);
    } catch {
      // the cache only speeds up the first paint
    }
    if (this.dataPath) {
      writeText(this.deps.invoke, joinPath(this.dataPath, CACHE_FILE), text).catch(() => undefined);
    }
  }

  /**
   * A script tells its notice at every start; the user sees it once for each version of the
   * script. The version seen is kept in the meta, so it follows the script through updates.
   */
  private firstNoticeOfVersion(entry: PluginEntry): boolean {
    const version = entry.delegate.version || entry.sourceHash;
    const siblings = this.entries.ofScript(entry.sourceHash);
    if (siblings.some((sibling) => this.meta[sibling.hash]?.updateNoticeVersion === version)) return false;
    for (const sibling of siblings) {
      this.meta[sibling.hash] = { ...this.meta[sibling.hash], updateNoticeVersion: version };
    }
    void this.saveMeta();
    return true;
  }

  private flushAlerts(): void {
    if (!this.alertListeners.size) return;
    for (const entry of this.entries.all()) {
      const notice = entry.host?.takeUpdateAlert();
      if (!notice || !this.firstNoticeOfVersion(entry)) continue;
      const alert = {
        sourceName: (entry.delegate.sourceName ?? '').slice(0, ALERT_NAME_LIMIT),
        log: notice.log,
      };
      for (const listener of this.alertListeners) {
        try {
          listener(alert);
        } catch {
          // one listener's failure is not the notice's
        }
      }
    }
  }

  private notify(): void {
    this.writeCaches();
    this.flushAlerts();
    const list = this.getAllPlugins();
    for (const listener of [...this.listListeners]) {
      try {
        listener(list);
      } catch (error) {
        console.error('[PluginManager] Listener error:', error);
      }
    }
  }
}
