import EventEmitter from 'eventemitter3';
import { useCallback, useSyncExternalStore } from 'react';
import {
  DOWNLOAD_MANAGER_KEY,
  type DownloadableItem,
  type DownloadManagerService,
  type DownloadProgress,
  type DownloadTask,
  type DownloadTaskStatus,
} from '@infra/download-manager';
import { getService } from '@infra/index';
import { musicItemKey } from '@infra/music-sheet';

const REFRESH_DEBOUNCE_MS = 300;

type ClientEvent = 'taskListChange' | 'activeTaskChange' | 'downloadChange';

export interface DownloadedRecord {
  path: string;
  quality: string;
}

interface ActiveRecord {
  status: DownloadTaskStatus;
  taskId: string;
}

function requireService(): DownloadManagerService {
  const service = getService<DownloadManagerService>(DOWNLOAD_MANAGER_KEY);
  if (!service) throw new Error(`service ${DOWNLOAD_MANAGER_KEY} is not installed`);
  return service;
}

function keyOf(platform: string, id: string | number): string {
  return musicItemKey({ platform, id });
}

// The main window's view of the download queue: the task list, progress and each track's
// downloaded state, readable synchronously by the views and kept current by the queue's events.
export class DownloadClient {
  private readonly events = new EventEmitter<ClientEvent>();
  private tasks: DownloadTask[] = [];
  private readonly progress = new Map<string, DownloadProgress>();
  private readonly active = new Map<string, ActiveRecord>();
  private readonly downloaded = new Map<string, DownloadedRecord>();
  private unsubscribers: Array<() => void> = [];
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private setupDone: Promise<void> | null = null;

  constructor(private readonly service: () => DownloadManagerService = requireService) {}

  setup(): Promise<void> {
    this.setupDone ??= this.load();
    return this.setupDone;
  }

  private async load(): Promise<void> {
    const service = this.service();
    this.tasks = await service.getAllTasks();
    for (const task of this.tasks)
      this.active.set(keyOf(task.platform, task.musicId), { status: task.status, taskId: task.id });
    for (const track of await service.getAllDownloaded())
      this.downloaded.set(keyOf(track.platform, track.musicId), { path: track.path, quality: track.quality });
    this.unsubscribers.push(
      service.onProgress(({ tasks }) => {
        for (const record of tasks) this.progress.set(record.id, record);
        this.events.emit('taskListChange');
      }),
      service.onTaskEvent(({ task, type }) => {
        const key = keyOf(task.platform, task.musicId);
        if (type === 'completed' || type === 'removed') this.active.delete(key);
        else this.active.set(key, { status: task.status, taskId: task.id });
        this.events.emit('activeTaskChange');
        if (type === 'completed' && task.filePath) {
          this.downloaded.set(key, { path: task.filePath, quality: task.quality });
          this.events.emit('downloadChange');
        }
        if (type === 'removed' && this.downloaded.has(key)) {
          this.downloaded.delete(key);
          this.events.emit('downloadChange');
        }
        if (type === 'completed' || type === 'removed') this.progress.delete(task.id);
        this.scheduleRefresh();
      }),
    );
    this.events.emit('taskListChange');
    this.events.emit('downloadChange');
  }

  private scheduleRefresh(): void {
    if (this.refreshTimer) clearTimeout(this.refreshTimer);
    this.refreshTimer = setTimeout(() => {
      this.refreshTimer = null;
      this.service()
        .getAllTasks()
        .then((tasks) => {
          this.tasks = tasks;
          this.events.emit('taskListChange');
        })
        .catch((error: unknown) => console.error('[downloadManager] refresh failed:', error));
    }, REFRESH_DEBOUNCE_MS);
  }

  on(event: ClientEvent, listener: () => void): () => void {
    this.events.on(event, listener);
    return () => {
      this.events.off(event, listener);
    };
  }

  dispose(): void {
    for (const unsubscribe of this.unsubscribers) unsubscribe();
    this.unsubscribers = [];
    if (this.refreshTimer) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
    this.events.removeAllListeners();
    this.setupDone = null;
  }

  addTask = (musicItem: DownloadableItem, quality?: string) => this.service().addTask({ musicItem, quality });
  addTasksBatch = (musicItems: DownloadableItem[], quality?: string) =>
    this.service().addTasksBatch({ musicItems, quality });
  pauseTask = (taskId: string) => this.service().pauseTask(taskId);
  resumeTask = (taskId: string) => this.service().resumeTask(taskId);
  removeTask = (taskId: string) => this.service().removeTask(taskId);
  removeDownload = (platform: string, musicId: string, deleteFile = true) =>
    this.service().removeDownload(platform, musicId, deleteFile);
  retryTask = (taskId: string) => this.service().retryTask(taskId);
  pauseAll = () => this.service().pauseAll();
  resumeAll = () => this.service().resumeAll();

  getTasks(): DownloadTask[] {
    return this.tasks;
  }

  getTotalCount(): number {
    return this.tasks.length;
  }

  getProgress(taskId: string): DownloadProgress | null {
    return this.progress.get(taskId) ?? null;
  }

  isDownloaded(item: { platform: string; id: string | number }): DownloadedRecord | null {
    return this.downloaded.get(keyOf(item.platform, item.id)) ?? null;
  }

  getDownloadedByKey(key: string): DownloadedRecord | null {
    return this.downloaded.get(key) ?? null;
  }

  getActiveTaskStatus(key: string): DownloadTaskStatus | null {
    return this.active.get(key)?.status ?? null;
  }

  async retryByMusicItem(item: { platform: string; id: string | number }): Promise<void> {
    const record = this.active.get(keyOf(item.platform, item.id));
    if (record?.status === 'error') await this.retryTask(record.taskId);
  }
}

export const downloadClient = new DownloadClient();

function useClientValue<T>(event: ClientEvent, read: () => T): T {
  const subscribe = useCallback((notify: () => void) => downloadClient.on(event, notify), [event]);
  return useSyncExternalStore(subscribe, read);
}

export function useDownloaded(
  item: { platform: string; id: string | number } | null,
): DownloadedRecord | null {
  return useClientValue('downloadChange', () => (item ? downloadClient.isDownloaded(item) : null));
}

export function useDownloadTasks(): DownloadTask[] {
  return useClientValue('taskListChange', () => downloadClient.getTasks());
}

export function useActiveTaskStatus(key: string): DownloadTaskStatus | null {
  return useClientValue('activeTaskChange', () => downloadClient.getActiveTaskStatus(key));
}

export function useDownloadProgress(taskId: string): DownloadProgress | null {
  return useClientValue('taskListChange', () => downloadClient.getProgress(taskId));
}
