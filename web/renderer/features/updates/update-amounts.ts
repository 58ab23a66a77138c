import type { UpdateProgress } from '@infra/index';

export type UpdateStage = 'idle' | 'downloading' | 'verifying' | 'ready' | 'installing';

export function isBusyStage(stage: UpdateStage): boolean {
  return stage === 'downloading' || stage === 'verifying' || stage === 'installing';
}

const MB = 1024 * 1024;

export function megabytes(bytes: number): string {
  return (bytes / MB).toFixed(1);
}

/** 0-100, or null when the total is unknown. */
export function downloadPercent(progress: UpdateProgress | null): number | null {
  if (!progress || !progress.totalBytes) return null;
  return Math.min(100, (progress.downloadedBytes / progress.totalBytes) * 100);
}

/** "3.5 MB" or "3.5 MB / 10.0 MB". */
export function transferText(progress: UpdateProgress | null): string {
  const done = `${megabytes(progress?.downloadedBytes ?? 0)} MB`;
  return progress?.totalBytes ? `${done} / ${megabytes(progress.totalBytes)} MB` : done;
}

export type TransferHint = { kind: 'percent'; text: string } | { kind: 'unknown' } | { kind: 'connecting' };

export function transferHint(progress: UpdateProgress | null): TransferHint {
  const percent = downloadPercent(progress);
  if (percent !== null) return { kind: 'percent', text: `${Math.trunc(percent)}%` };
  return (progress?.downloadedBytes ?? 0) > 0 ? { kind: 'unknown' } : { kind: 'connecting' };
}
