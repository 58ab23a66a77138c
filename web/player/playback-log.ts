// The "[playback]" records that the player and the audio controller write into the diagnostic
// log. Every record carries the page's session id so that one run's records can be picked out of a
// log that spans many runs, and the relay's records can be matched to them.

export type PlaybackLogLevel = 'debug' | 'info' | 'warn' | 'error';

export type PlaybackLogger = Record<PlaybackLogLevel, (...args: unknown[]) => void>;

function makeSessionId(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

export const playbackSessionId: string = makeSessionId();

let logger: PlaybackLogger | null = null;

/** The main window hands its front-end logger over at start-up; until then records go nowhere. */
export function setPlaybackLogger(next: PlaybackLogger | null): void {
  logger = next;
}

export function logPlayback(
  event: string,
  fields: Record<string, unknown> = {},
  level: PlaybackLogLevel = 'info',
): void {
  try {
    logger?.[level]('[playback]', { sessionId: playbackSessionId, event, ...fields });
  } catch {
    // A failing log must never change what playback does.
  }
}

export interface ErrorSummary {
  category: 'timeout' | 'network' | 'empty-source' | 'unknown';
  name?: string;
  kind?: string;
  type?: string;
  details?: string;
  code?: number;
  status?: number;
  fatal?: boolean;
}

const LABEL = /^[A-Za-z0-9_-]{1,80}$/;

function field(value: unknown, key: string): unknown {
  if (typeof value !== 'object' || value === null) return undefined;
  try {
    return (value as Record<string, unknown>)[key];
  } catch {
    return undefined;
  }
}

function label(value: unknown, key: string): string | undefined {
  const found = field(value, key);
  return typeof found === 'string' && LABEL.test(found) ? found : undefined;
}

function numberField(value: unknown, key: string): number | undefined {
  const found = field(value, key);
  return typeof found === 'number' ? found : undefined;
}

function errorText(value: unknown): string {
  try {
    const message = field(value, 'message');
    return String(message !== undefined ? message : value).toLowerCase();
  } catch {
    return '';
  }
}

function categoryOf(text: string): ErrorSummary['category'] {
  if (/timeout|timed out|超时/.test(text)) return 'timeout';
  if (/network|fetch|connect|网络|连接/.test(text)) return 'network';
  if (/no media source|empty|无.*源/s.test(text)) return 'empty-source';
  return 'unknown';
}

/** What a log may say about an error: labels and numbers only, never addresses or free text. */
export function summarizeError(error: unknown): ErrorSummary {
  const summary: ErrorSummary = { category: categoryOf(errorText(error)) };
  for (const key of ['name', 'kind', 'type', 'details'] as const) {
    const value = label(error, key);
    if (value !== undefined) summary[key] = value;
  }
  const code = numberField(error, 'code');
  if (code !== undefined) summary.code = code;
  const status = numberField(error, 'status') ?? numberField(field(error, 'response'), 'code');
  if (status !== undefined) summary.status = status;
  const fatal = field(error, 'fatal');
  if (typeof fatal === 'boolean') summary.fatal = fatal;
  return summary;
}

export interface SourceSummary {
  protocol: string;
  host?: string;
}

/** Scheme and host of an address; its path and query (tokens, signatures) never reach a log. */
export function summarizeSource(address: string): SourceSummary {
  let parsed: URL;
  try {
    parsed = new URL(address);
  } catch {
    return { protocol: 'unknown' };
  }
  if (parsed.protocol === 'http:' || parsed.protocol === 'https:') {
    return { protocol: parsed.protocol, host: parsed.host };
  }
  return { protocol: parsed.protocol };
}
