import { invoke, listen } from '../bridge';
import { isSlimMusicItem } from '../music-sheet';
import {
  createExclusiveFile,
  dirname,
  ensureDir,
  fileExtension,
  joinPath,
  readFileHead,
  removePath,
  renamePath,
  statPath,
} from '../storage';
import {
  buildFileName,
  extensionForContentType,
  isProtectedAddress,
  looksLikeAudio,
  TAGGED_EXTENSIONS,
} from './names';
import type {
  AddTaskOptions,
  DownloadableItem,
  DownloadedTrack,
  DownloadManagerService,
  DownloadProgress,
  DownloadSources,
  DownloadTask,
  DownloadTaskEvent,
  DownloadTaskEventType,
  MediaSourceLike,
  ProgressListener,
  TaskEventListener,
} from './types';

const PROGRESS_EVENT = 'tauri-download-progress';
const LOCAL_PLATFORM = '本地';
const PROGRESS_BATCH_MS = 200;
const SOURCE_ATTEMPTS = 2;
const SOURCE_ATTEMPT_GAP_MS = 800;
const DEFAULT_CONCURRENCY = 5;
const QUALITY_ORDER = ['low', 'standard', 'high', 'super'] as const;
const HIGHEST_NUMBERED_NAME = 499;

export interface TaskDocument {
  tasks: DownloadTask[];
}

export interface DownloadManagerDeps {
  tasksFile: { load(): Promise<TaskDocument>; scheduleSave(): void };
  readConfig(): Promise<Record<string, unknown>>;
  appPath(): { defaultDownloadPath?: string; userData?: string } | undefined;
  sheets():
    | {
        getRawMusicItem(platform: string, id: string | number): Promise<unknown>;
        addMusicToDownloaded(item: never): Promise<void>;
        removeFromDownloaded(platform: string, id: string | number): Promise<void>;
      }
    | undefined;
  meta():
    | {
        getDownloadData(
          platform: string,
          musicId: string | number,
        ): Promise<{ path: string; quality: string } | null>;
        setMeta(platform: string, musicId: string | number, patch: Record<string, unknown>): Promise<void>;
        getAllDownloaded(): Promise<DownloadedTrack[]>;
      }
    | undefined;
  sources(): DownloadSources | undefined;
  newId(): string;
  sleep(ms: number): Promise<void>;
}

interface HostDownloadResult {
  contentType: string | null;
  downloadedBytes: number;
  totalBytes: number | null;
}

interface ProgressPayload {
  taskId?: string;
  downloadedBytes?: number;
  totalBytes?: number | null;
  speed?: number;
}

/** A run stops quietly when its task was paused or removed meanwhile. */
class Superseded extends Error {}

const PRIVATE_ADDRESS_TEXT =
  '音源返回的地址指向本机或局域网，已被拦截；信任此音源时可在插件管理中打开「允许音源访问本机与局域网」';

function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function copy(task: DownloadTask): DownloadTask {
  return { ...task };
}

function qualityRank(quality: string): number {
  return QUALITY_ORDER.indexOf(quality as (typeof QUALITY_ORDER)[number]);
}

function parseItem(raw: string | null): DownloadableItem | null {
  if (!raw) return null;
  try {
    const item = JSON.parse(raw) as DownloadableItem;
    return item && typeof item === 'object' ? item : null;
  } catch {
    return null;
  }
}

// The host's code for an answer that says the signed address has run out.
function expiredAddress(text: string): boolean {
  return /^http-status:(401|403|410)$/u.test(text);
}

export class DownloadManager implements DownloadManagerService {
  private started: Promise<TaskDocument> | null = null;
  private config: Record<string, unknown> = {};
  private readonly queue: string[] = [];
  private running = 0;
  private readonly generations = new Map<string, number>();
  private readonly executions = new Map<string, Promise<void>>();
  private readonly progressCache = new Map<string, DownloadProgress>();
  private progressTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly progressListeners = new Set<ProgressListener>();
  private readonly taskListeners = new Set<TaskEventListener>();

  constructor(private readonly deps: DownloadManagerDeps) {}

  private start(): Promise<TaskDocument> {
    this.started ??= (async () => {
      const document = await this.deps.tasksFile.load();
      if (!Array.isArray(document.tasks)) document.tasks = [];
      let changed = false;
      for (const task of document.tasks) {
        if (task.status === 'downloading' || task.status === 'pending') {
          task.status = 'paused';
          task.updatedAt = Date.now();
          changed = true;
        }
      }
      if (await this.countPartialFiles(document.tasks)) changed = true;
      if (changed) this.deps.tasksFile.scheduleSave();
      this.config = await this.deps.readConfig();
      await listen<ProgressPayload>(PROGRESS_EVENT, (payload) => this.onHostProgress(payload));
      return document;
    })();
    return this.started;
  }

  // The saved count trails the file by up to a progress interval, and by a whole run when the app
  // ended during one: what a resume continues from is the partial file on disk.
  private async countPartialFiles(tasks: DownloadTask[]): Promise<boolean> {
    const counted = await Promise.all(
      tasks.map(async (task) => {
        const entry = task.tempPath ? await statPath(task.tempPath) : null;
        if (!entry || (entry.kind !== 'file' && entry.kind !== 'missing')) return false;
        const size = entry.kind === 'file' ? entry.size : 0;
        if (size === task.downloadedBytes) return false;
        task.downloadedBytes = size;
        return true;
      }),
    );
    return counted.includes(true);
  }

  private async tasks(): Promise<DownloadTask[]> {
    return (await this.start()).tasks;
  }

  private async find(id: string): Promise<DownloadTask | undefined> {
    return (await this.tasks()).find((task) => task.id === id);
  }

  private save(): void {
    this.deps.tasksFile.scheduleSave();
  }

  private generation(id: string): number {
    return this.generations.get(id) ?? 0;
  }

  private supersede(id: string): number {
    const previous = this.generation(id);
    this.generations.set(id, previous + 1);
    const queued = this.queue.indexOf(id);
    if (queued >= 0) this.queue.splice(queued, 1);
    return previous;
  }

  private emit(type: DownloadTaskEventType, task: DownloadTask): void {
    const event: DownloadTaskEvent = { type, task: copy(task) };
    for (const listener of Array.from(this.taskListeners)) {
      try {
        listener(event);
      } catch (error) {
        console.error('[download] task event listener error:', error);
      }
    }
  }

  private setStatus(task: DownloadTask, status: DownloadTask['status'], type: DownloadTaskEventType): void {
    task.status = status;
    task.updatedAt = Date.now();
    this.save();
    this.emit(type, task);
  }

  // ---- queue ----

  private enqueue(id: string): void {
    if (!this.queue.includes(id)) this.queue.push(id);
    void this.pump();
  }

  private concurrency(): number {
    const value = this.config['download.concurrency'];
    return typeof value === 'number' && value > 0 ? value : DEFAULT_CONCURRENCY;
  }

  private async pump(): Promise<void> {
    const tasks = await this.tasks();
    while (this.running < this.concurrency() && this.queue.length > 0) {
      const id = this.queue.shift()!;
      const task = tasks.find((t) => t.id === id);
      if (!task || task.status !== 'pending') continue;
      this.running += 1;
      const generation = this.generation(id);
      const execution = this.run(task, generation)
        .catch((error: unknown) => console.error('[download] run failed:', error))
        .finally(() => {
          this.running -= 1;
          if (this.executions.get(id) === execution) this.executions.delete(id);
          void this.pump();
        });
      this.executions.set(id, execution);
    }
  }

  // ---- one run ----

  private async run(task: DownloadTask, generation: number): Promise<void> {
    const check = () => {
      if (this.generation(task.id) !== generation) throw new Superseded();
    };
    try {
      const item = await this.fullItem(task);
      check();
      const source = await this.resolveSource(task, item, check);
      check();
      if (!source) return;
      this.setStatus(task, 'downloading', 'status-changed');
      try {
        await this.transfer(task, source, generation, check);
        check();
        await this.complete(task, item);
      } catch (error) {
        if (error instanceof Superseded || this.generation(task.id) !== generation) return;
        this.fail(task, failureText(error));
      }
    } catch (error) {
      if (!(error instanceof Superseded)) throw error;
    }
  }

  private async fullItem(task: DownloadTask): Promise<DownloadableItem> {
    const item = parseItem(task.musicItemRaw) ?? {
      platform: task.platform,
      id: task.musicId,
      title: task.title,
    };
    if (!isSlimMusicItem(item)) return item;
    let stored: DownloadableItem | null = null;
    try {
      stored = (await this.deps.sheets()?.getRawMusicItem(item.platform, item.id)) as DownloadableItem | null;
    } catch (error) {
      console.warn('[download] stored item lookup failed:', error);
    }
    if (!stored) return item;
    task.musicItemRaw = JSON.stringify(stored);
    return stored;
  }

  private async resolveSource(
    task: DownloadTask,
    item: DownloadableItem,
    check: () => void,
  ): Promise<MediaSourceLike | null> {
    if (task.mediaSource) {
      try {
        return JSON.parse(task.mediaSource) as MediaSourceLike;
      } catch {
        task.mediaSource = null;
      }
    }
    let lastFailure: string | null = null;
    for (let attempt = 0; attempt < SOURCE_ATTEMPTS; attempt++) {
      if (attempt > 0) await this.deps.sleep(SOURCE_ATTEMPT_GAP_MS);
      check();
      try {
        const source = await this.askSource(task, item);
        check();
        task.mediaSource = JSON.stringify(source);
        this.save();
        return source;
      } catch (error) {
        if (error instanceof Superseded) throw error;
        lastFailure = failureText(error);
        console.warn('[download] 获取歌曲源失败:', lastFailure);
      }
    }
    check();
    task.error = lastFailure ? `无法获取歌曲源：${lastFailure}` : '无法获取歌曲源';
    this.setStatus(task, 'error', 'error');
    return null;
  }

  private async askSource(task: DownloadTask, item: DownloadableItem): Promise<MediaSourceLike> {
    const sources = this.deps.sources();
    if (!sources) throw new Error('插件系统不可用');
    const plugin = await sources.getPluginByPlatform(item.platform);
    if (!plugin) throw new Error(`未找到平台插件：${item.platform}`);
    const fallback = this.config['download.whenQualityMissing'];
    const source = await sources.getMediaSource({
      hash: plugin.hash,
      musicItem: item,
      quality: task.quality,
      qualityOrder: QUALITY_ORDER,
      qualityFallbackOrder: typeof fallback === 'string' && fallback ? fallback : 'lower',
    });
    if (!source?.url) throw new Error('插件未返回可用音源');
    const delivered = source.quality;
    if (delivered && delivered !== task.quality) {
      if (fallback === 'strict' && qualityRank(delivered) < qualityRank(task.quality))
        throw new Error(`音质不可用：请求 ${task.quality}，插件仅返回 ${delivered}`);
      if (task.tempPath) await removePath(task.tempPath);
      task.downloadedBytes = 0;
      task.totalBytes = 0;
      task.quality = delivered;
    }
    return source;
  }

  private async transfer(
    task: DownloadTask,
    source: MediaSourceLike,
    generation: number,
    check: () => void,
  ): Promise<void> {
    const url = source.url ?? '';
    const headers: Record<string, string> = { ...(source.headers ?? {}) };
    if (source.userAgent) headers['User-Agent'] = source.userAgent;
    if (isProtectedAddress(url)) throw new Error('音源返回加密格式，已拒绝下载');
    const tempPath = task.tempPath!;
    await ensureDir(dirname(tempPath));
    check();
    const result = await invoke<HostDownloadResult>('download_file', {
      taskId: task.id,
      url,
      path: tempPath,
      headers,
      resume: true,
      generation,
    }).catch((error: unknown) => {
      // The host held the script's address (or a redirect) to public hosts: name the switch.
      throw failureText(error) === 'private-address' ? new Error(PRIVATE_ADDRESS_TEXT) : error;
    });
    check();
    const head = await readFileHead(tempPath, 64);
    check();
    if (!head || !looksLikeAudio(head)) {
      await removePath(tempPath);
      task.downloadedBytes = 0;
      task.totalBytes = 0;
      throw new Error('下载内容不是有效音频（可能是加密格式或错误页）');
    }
    const finalPath = await this.claimFinalPath(task.filePath!, extensionForContentType(result.contentType));
    check();
    try {
      await renamePath(tempPath, finalPath);
    } catch (error) {
      await removePath(finalPath);
      throw error;
    }
    task.filePath = finalPath;
  }

  // Each candidate is claimed by an exclusive create, so two downloads never pick one name and an
  // existing file is never overwritten.
  private async claimFinalPath(base: string, extension: string): Promise<string> {
    if (await createExclusiveFile(base + extension)) return base + extension;
    for (let n = 1; n <= HIGHEST_NUMBERED_NAME; n++) {
      const candidate = `${base} (${n})${extension}`;
      if (await createExclusiveFile(candidate)) return candidate;
    }
    throw new Error('下载目录中同名文件过多，无法保存');
  }

  private async complete(task: DownloadTask, item: DownloadableItem): Promise<void> {
    const finalPath = task.filePath!;
    try {
      const sheets = this.deps.sheets();
      const meta = this.deps.meta();
      if (!sheets || !meta) throw new Error('曲库服务不可用');
      await sheets.addMusicToDownloaded(item as never);
      await meta.setMeta(item.platform, item.id, {
        downloadData: { path: finalPath, quality: task.quality },
      });
    } catch (error) {
      await removePath(finalPath);
      task.filePath = finalPath.slice(0, finalPath.length - fileExtension(finalPath).length);
      this.fail(task, `下载完成但入库失败：${failureText(error)}`);
      return;
    }
    const tasks = await this.tasks();
    const index = tasks.indexOf(task);
    if (index >= 0) tasks.splice(index, 1);
    this.generations.delete(task.id);
    task.status = 'completed';
    task.updatedAt = Date.now();
    this.save();
    this.emit('completed', task);
    void this.writeTag(finalPath, item);
  }

  private async writeTag(filePath: string, item: DownloadableItem): Promise<void> {
    if (!TAGGED_EXTENSIONS.includes(fileExtension(filePath))) return;
    let lyrics = '';
    try {
      lyrics = (await this.deps.sources()?.getLyric(item))?.rawLrc ?? '';
    } catch (error) {
      console.warn('[download] 获取歌词失败:', error);
    }
    const artwork =
      typeof item.artwork === 'string' && /^https?:\/\//iu.test(item.artwork) ? item.artwork : '';
    if (!lyrics && !artwork) return;
    try {
      await invoke('write_audio_meta', {
        filePath,
        coverUrl: artwork || undefined,
        lyrics: lyrics || undefined,
      });
    } catch (error) {
      console.warn('[download] 写入封面/歌词标签失败:', error);
    }
  }

  private fail(task: DownloadTask, text: string): void {
    if (text.includes('cancelled')) return;
    if (expiredAddress(text) && !task.expiredRetry) {
      task.expiredRetry = true;
      task.mediaSource = null;
      task.error = null;
      this.setStatus(task, 'pending', 'status-changed');
      this.enqueue(task.id);
      return;
    }
    task.error = text;
    this.setStatus(task, 'error', 'error');
  }

  // ---- progress ----

  private onHostProgress(payload: ProgressPayload | null): void {
    if (!payload?.taskId || !this.started) return;
    void this.started.then((document) => {
      const task = document.tasks.find((t) => t.id === payload.taskId);
      if (!task) return;
      task.downloadedBytes = payload.downloadedBytes ?? task.downloadedBytes;
      // The size is told once a run's reply begins; kept, a paused task shows its share after a restart.
      if (typeof payload.totalBytes === 'number' && payload.totalBytes !== task.totalBytes) {
        task.totalBytes = payload.totalBytes;
        this.save();
      }
      this.progressCache.set(task.id, {
        id: task.id,
        downloadedBytes: task.downloadedBytes,
        totalBytes: payload.totalBytes ?? 0,
        speed: payload.speed ?? 0,
      });
      this.progressTimer ??= setTimeout(() => this.flushProgress(), PROGRESS_BATCH_MS);
    });
  }

  private flushProgress(): void {
    this.progressTimer = null;
    const tasks = Array.from(this.progressCache.values());
    this.progressCache.clear();
    if (tasks.length === 0) return;
    for (const listener of Array.from(this.progressListeners)) {
      try {
        listener({ tasks });
      } catch (error) {
        console.error('[download] progress listener error:', error);
      }
    }
  }

  // ---- operations ----

  async addTask({ musicItem, quality }: AddTaskOptions): Promise<DownloadTask> {
    const tasks = await this.tasks();
    this.config = await this.deps.readConfig();
    const chosenQuality =
      quality || (this.config['download.defaultQuality'] as string | undefined) || 'standard';
    const paths = this.deps.appPath();
    const folder =
      (this.config['download.path'] as string | undefined) ||
      paths?.defaultDownloadPath ||
      paths?.userData ||
      '';
    if (!folder) throw new Error('无法获取下载目录，请检查下载设置');
    // A file on this computer has nothing to fetch; a task for it could only fail.
    if (musicItem.platform === LOCAL_PLATFORM) throw new Error('本地歌曲无需下载');
    const musicId = String(musicItem.id);
    const existing = tasks.find(
      (t) => t.platform === musicItem.platform && t.musicId === musicId && t.status !== 'completed',
    );
    if (existing) return copy(existing);
    if (await this.deps.meta()?.getDownloadData(musicItem.platform, musicId)) throw new Error('该歌曲已下载');

    const filePath = joinPath(folder, buildFileName(musicItem, this.config['download.filenameFormat']));
    const id = this.deps.newId();
    const now = Date.now();
    const task: DownloadTask = {
      id,
      platform: musicItem.platform,
      musicId,
      title: String(musicItem.title ?? ''),
      artist: String(musicItem.artist ?? ''),
      album: String(musicItem.album ?? ''),
      quality: chosenQuality,
      status: 'pending',
      filePath,
      tempPath: `${filePath}.${id}.downloading`,
      totalBytes: 0,
      downloadedBytes: 0,
      mediaSource: null,
      musicItemRaw: JSON.stringify(musicItem),
      error: null,
      createdAt: now,
      updatedAt: now,
      expiredRetry: false,
    };
    tasks.push(task);
    this.save();
    this.enqueue(id);
    this.emit('added', task);
    return copy(task);
  }

  async addTasksBatch({
    musicItems,
    quality,
  }: {
    musicItems: DownloadableItem[];
    quality?: string;
  }): Promise<DownloadTask[]> {
    const settled = await Promise.allSettled(
      musicItems.map((musicItem) => this.addTask({ musicItem, quality })),
    );
    return settled.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
  }

  private async stopRun(id: string): Promise<void> {
    const previous = this.supersede(id);
    try {
      await invoke('download_cancel', { taskId: id, generation: previous });
    } catch {
      // a host that cannot cancel leaves the run to notice its generation
    }
    await this.executions.get(id);
  }

  async pauseTask(taskId: string): Promise<void> {
    const task = await this.find(taskId);
    if (!task || task.status === 'paused') return;
    const stopping = this.stopRun(taskId);
    this.setStatus(task, 'paused', 'status-changed');
    await stopping;
  }

  async resumeTask(taskId: string): Promise<void> {
    const task = await this.find(taskId);
    if (!task || task.status !== 'paused') return;
    task.mediaSource = null;
    task.expiredRetry = false;
    task.error = null;
    this.setStatus(task, 'pending', 'status-changed');
    this.enqueue(taskId);
  }

  async retryTask(taskId: string): Promise<void> {
    const task = await this.find(taskId);
    if (!task || task.status !== 'error') return;
    if (task.tempPath) await removePath(task.tempPath);
    task.mediaSource = null;
    task.error = null;
    task.expiredRetry = false;
    task.downloadedBytes = 0;
    task.totalBytes = 0;
    this.setStatus(task, 'pending', 'status-changed');
    this.enqueue(taskId);
  }

  async removeTask(taskId: string): Promise<void> {
    await this.stopRun(taskId);
    const tasks = await this.tasks();
    const index = tasks.findIndex((t) => t.id === taskId);
    if (index < 0) return;
    const [task] = tasks.splice(index, 1);
    if (task.tempPath) await removePath(task.tempPath);
    this.progressCache.delete(taskId);
    this.save();
    this.emit('removed', task);
  }

  async removeDownload(platform: string, musicId: string, deleteFile = true): Promise<void> {
    await this.start();
    const meta = this.deps.meta();
    const data = await meta?.getDownloadData(platform, musicId);
    if (!meta || !data) return;
    if (deleteFile) await removePath(data.path);
    await this.deps.sheets()?.removeFromDownloaded(platform, musicId);
    await meta.setMeta(platform, musicId, { downloadData: null });
    this.emit('removed', {
      id: '',
      platform,
      musicId,
      title: '',
      artist: '',
      album: '',
      quality: 'standard',
      status: 'completed',
      filePath: data.path,
      tempPath: null,
      totalBytes: 0,
      downloadedBytes: 0,
      mediaSource: null,
      musicItemRaw: null,
      error: null,
      createdAt: 0,
      updatedAt: 0,
      expiredRetry: false,
    });
  }

  async pauseAll(): Promise<void> {
    const tasks = await this.tasks();
    const active = tasks.filter((t) => t.status === 'pending' || t.status === 'downloading');
    await Promise.all(active.map((t) => this.pauseTask(t.id)));
  }

  async resumeAll(): Promise<void> {
    const tasks = await this.tasks();
    for (const task of tasks.filter((t) => t.status === 'paused')) await this.resumeTask(task.id);
  }

  private async newestFirst(): Promise<DownloadTask[]> {
    return (await this.tasks()).map(copy).sort((a, b) => b.createdAt - a.createdAt);
  }

  async getTasks(page: number, pageSize: number): Promise<{ data: DownloadTask[]; total: number }> {
    const all = await this.newestFirst();
    const start = Math.max(0, (page - 1) * pageSize);
    return { data: all.slice(start, start + pageSize), total: all.length };
  }

  getAllTasks(): Promise<DownloadTask[]> {
    return this.newestFirst();
  }

  async getAllDownloaded(): Promise<DownloadedTrack[]> {
    return (await this.deps.meta()?.getAllDownloaded()) ?? [];
  }

  onProgress(listener: ProgressListener): () => void {
    void this.start();
    this.progressListeners.add(listener);
    return () => {
      this.progressListeners.delete(listener);
    };
  }

  onTaskEvent(listener: TaskEventListener): () => void {
    this.taskListeners.add(listener);
    return () => {
      this.taskListeners.delete(listener);
    };
  }
}
