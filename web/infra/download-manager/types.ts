export const DOWNLOAD_MANAGER_KEY = '@infra/download-manager' as const;

export type DownloadTaskStatus = 'pending' | 'downloading' | 'paused' | 'completed' | 'error';

export interface DownloadTask {
  id: string;
  platform: string;
  musicId: string;
  title: string;
  artist: string;
  album: string;
  quality: string;
  status: DownloadTaskStatus;
  filePath: string | null;
  tempPath: string | null;
  totalBytes: number;
  downloadedBytes: number;
  mediaSource: string | null;
  musicItemRaw: string | null;
  error: string | null;
  createdAt: number;
  updatedAt: number;
  expiredRetry: boolean;
}

export type DownloadTaskEventType = 'added' | 'status-changed' | 'error' | 'completed' | 'removed';

export interface DownloadTaskEvent {
  task: DownloadTask;
  type: DownloadTaskEventType;
}

export interface DownloadProgress {
  id: string;
  downloadedBytes: number;
  totalBytes: number;
  speed: number;
}

export interface DownloadedTrack {
  platform: string;
  musicId: string;
  path: string;
  quality: string;
}

export type ProgressListener = (progress: { tasks: DownloadProgress[] }) => void;
export type TaskEventListener = (event: DownloadTaskEvent) => void;

export interface AddTaskOptions {
  musicItem: DownloadableItem;
  quality?: string;
}

/** A track as the download queue needs it; anything else travels along. */
export interface DownloadableItem {
  platform: string;
  id: string | number;
  title?: string;
  artist?: string;
  album?: string;
  artwork?: string | null;
  [extra: string]: unknown;
}

/** What the queue asks of the plugin manager. */
export interface DownloadSources {
  /** The script that serves the platform, the same one playback asks. */
  getPluginByPlatform(platform: string): Promise<{ hash: string } | undefined>;
  getMediaSource(options: {
    hash: string;
    musicItem: DownloadableItem;
    quality: string;
    qualityOrder: readonly string[];
    qualityFallbackOrder: string;
  }): Promise<MediaSourceLike | null>;
  getLyric(musicItem: DownloadableItem): Promise<{ rawLrc?: string } | null>;
}

export interface MediaSourceLike {
  url?: string;
  headers?: Record<string, string>;
  userAgent?: string;
  quality?: string;
  [extra: string]: unknown;
}

export interface DownloadManagerService {
  addTask(options: AddTaskOptions): Promise<DownloadTask>;
  addTasksBatch(options: { musicItems: DownloadableItem[]; quality?: string }): Promise<DownloadTask[]>;
  pauseTask(taskId: string): Promise<void>;
  resumeTask(taskId: string): Promise<void>;
  retryTask(taskId: string): Promise<void>;
  removeTask(taskId: string): Promise<void>;
  removeDownload(platform: string, musicId: string, deleteFile?: boolean): Promise<void>;
  pauseAll(): Promise<void>;
  resumeAll(): Promise<void>;
  getTasks(page: number, pageSize: number): Promise<{ data: DownloadTask[]; total: number }>;
  getAllTasks(): Promise<DownloadTask[]>;
  getAllDownloaded(): Promise<DownloadedTrack[]>;
  onProgress(listener: ProgressListener): () => void;
  onTaskEvent(listener: TaskEventListener): () => void;
}
