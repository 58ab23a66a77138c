// What the download queue shows for one task: its share done, its size and its status line.

export type DownloadTaskStatus = 'pending' | 'downloading' | 'paused' | 'completed' | 'error';

export interface TaskCounts {
  status: DownloadTaskStatus;
  downloadedBytes: number;
  totalBytes: number;
}

export interface ProgressRecord {
  downloadedBytes: number;
  totalBytes: number;
  speed: number;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** The newest progress record's counts where it has them, else the task's own (saved) ones. */
export function currentCounts(
  task: TaskCounts,
  progress: ProgressRecord | null | undefined,
): { downloadedBytes: number; totalBytes: number; speed: number } {
  if (!progress) return { downloadedBytes: task.downloadedBytes, totalBytes: task.totalBytes, speed: 0 };
  return {
    downloadedBytes: Number.isFinite(progress.downloadedBytes)
      ? progress.downloadedBytes
      : task.downloadedBytes,
    // A server that never sent a length reports 0; the task may know it from an earlier attempt.
    totalBytes: progress.totalBytes > 0 ? progress.totalBytes : task.totalBytes,
    speed: Number.isFinite(progress.speed) ? progress.speed : 0,
  };
}

/** The size column: the total when known, else "-". */
export function sizeText(task: TaskCounts, progress: ProgressRecord | null | undefined): string {
  const { totalBytes } = currentCounts(task, progress);
  return totalBytes > 0 ? formatSize(totalBytes) : '-';
}

export function progressPercent(downloadedBytes: number, totalBytes: number): number {
  if (!(totalBytes > 0)) return 0;
  return Math.min(100, Math.round((downloadedBytes / totalBytes) * 100));
}

export type StatusLine =
  { kind: 'bar'; percent: number; text: string; paused: boolean } | { kind: 'waiting' } | { kind: 'failed' };

/** The status cell: a bar and "42%", then " · " and the paused text or the speed; a text otherwise. */
export function statusLine(task: TaskCounts, progress: ProgressRecord | null | undefined): StatusLine {
  if (task.status === 'pending') return { kind: 'waiting' };
  if (task.status === 'error') return { kind: 'failed' };
  const counts = currentCounts(task, progress);
  const percent = progressPercent(counts.downloadedBytes, counts.totalBytes);
  const paused = task.status === 'paused';
  const speed = !paused && counts.speed > 0 ? ` · ${formatSize(counts.speed)}/s` : '';
  return { kind: 'bar', percent, text: `${percent}%${speed}`, paused };
}
