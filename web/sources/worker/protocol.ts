// The records that cross between a worker host in the main window and its source-script worker.
import type { LxFailure } from '../failure';

export interface HttpPayload {
  url: string;
  method: string;
  timeout: number;
  headers?: unknown;
  body?: unknown;
  binary?: number[];
  form?: unknown;
  formData?: unknown;
  responseType?: unknown;
  followRedirects?: boolean;
}

export interface HttpResult {
  status: number;
  headers: Record<string, string>;
  data: unknown;
}

/**
 * An answer as the worker host hands it over. With `body`, `data` is the body as it came (a string,
 * or an ArrayBuffer of bytes or of UTF-8 text) and the worker reads it itself, so that a large body
 * is never parsed or copied on the main window's thread; without, `data` is already read.
 */
export type HostHttpAnswer = HttpResult & { body?: 'text' | 'bytes' };

export interface UpdateNotice {
  log: string;
  updateUrl?: string;
}

/** A delegate as it crosses the boundary: data members, and the names of its methods. */
export interface DelegateRecord {
  platform: string;
  lxSourceKey: string;
  lxQualities?: string[];
  sourceName: string;
  version?: string;
  author?: string;
  description?: string;
  srcUrl?: string;
  defaultSearchType: string;
  supportedSearchType: string[];
  supportedMethod: string[];
  _path: string;
  hash: string;
  path: string;
}

export type HostToWorker =
  | { type: 'init_plugin'; id: string; code: string }
  | { type: 'call_method'; id: string; platform: string; method: string; args: unknown[]; timeoutMs: number }
  | { type: 'cancel_call'; id: string }
  | { type: 'host_response'; reqId: string; result?: HostHttpAnswer; error?: LxFailure };

export type WorkerToHost =
  | { type: 'init_success'; id: string; delegates: DelegateRecord[] }
  | { type: 'init_error'; id: string; failure: LxFailure; error: string; scriptError?: string }
  | { type: 'call_success'; id: string; result: unknown }
  | { type: 'call_error'; id: string; failure: LxFailure; error: string; scriptError?: string }
  | { type: 'host_request'; reqId: string; id?: string; payload: HttpPayload }
  | { type: 'cancel_host_request'; reqId: string }
  | { type: 'http_diagnostic'; id?: string; failure: LxFailure }
  | { type: 'callback_diagnostic'; stage: 'http' | 'timer' }
  | { type: 'script_console'; level: 'info' | 'warn' | 'error' | 'debug'; failure?: LxFailure; id?: string }
  | { type: 'update_alert'; notice: UpdateNotice }
  | { type: 'heartbeat' };

const MAX_UPDATE_URL = 1024;
const MAX_NOTICE_LOG = 1024;

/** An http(s) address of at most 1024 characters without user name or password. */
export function isValidUpdateUrl(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > MAX_UPDATE_URL) return false;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && !url.username && !url.password;
  } catch {
    return false;
  }
}

/** The notice a payload carries, or null when it has no log text worth showing. */
export function toUpdateNotice(payload: unknown): UpdateNotice | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { log, updateUrl } = payload as { log?: unknown; updateUrl?: unknown };
  if (typeof log !== 'string' || log.trim() === '') return null;
  const notice: UpdateNotice = { log: log.slice(0, MAX_NOTICE_LOG) };
  if (isValidUpdateUrl(updateUrl)) notice.updateUrl = updateUrl;
  return notice;
}

const BUILTIN_TEXT = /^(?:汽水搜索|QQ\s(?:音乐)?歌单|QQ音乐歌单|酷我榜单)/;

/** Texts of the built-in adapters that the pages show as they are; others give way to the code. */
export function builtinErrorText(message: unknown): string | undefined {
  if (typeof message !== 'string' || !BUILTIN_TEXT.test(message)) return undefined;
  return message.slice(0, 160);
}
