export { DOWNLOAD_MANAGER_KEY } from './types';
export type {
  AddTaskOptions,
  DownloadableItem,
  DownloadedTrack,
  DownloadManagerService,
  DownloadProgress,
  DownloadSources,
  DownloadTask,
  DownloadTaskEvent,
  DownloadTaskEventType,
  DownloadTaskStatus,
  MediaSourceLike,
  ProgressListener,
  TaskEventListener,
} from './types';
export { DownloadManager } from './manager';
export type { DownloadManagerDeps, TaskDocument } from './manager';
export { createDownloadManager } from './create';
export { buildFileName, extensionForContentType, isProtectedAddress, looksLikeAudio } from './names';
