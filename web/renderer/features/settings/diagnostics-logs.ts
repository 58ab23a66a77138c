// The parts of the diagnostics card that do not need a window: the preview and the export name.

export const PREVIEW_LINES = 100;

/** The last lines of the log, or null when there is nothing to show. */
export function logPreview(content: string | undefined): string | null {
  const trimmed = (content ?? '').trim();
  if (trimmed === '') return null;
  return trimmed.split('\n').slice(-PREVIEW_LINES).join('\n');
}

/** The proposed export name, from the time in ISO 8601 with ":" and "." made file-safe. */
export function exportFileName(now: Date): string {
  return `UlvoPlayer-playback-${now.toISOString().replace(/[:.]/g, '-')}.log`;
}
