// The failure model of the source layer: every failure that leaves a source worker, its host, the
// plugin manager or a playback step is an LxRuntimeError carrying one of these codes. The worker
// and the main window import this same module, so both sides classify alike.

export const LX_FAILURE_CODES = [
  'timeout',
  'network',
  // The host name did not resolve: an address to check rather than a connection to retry.
  'dns',
  'tls',
  'redirect',
  'invalid-method',
  'invalid-url',
  'invalid-body',
  'invalid-request',
  'response-too-large',
  'client-unavailable',
  'request-limit',
  'cancelled',
  'worker-unavailable',
  'worker-stopped',
  'plugin-not-found',
  'script-error',
  'script-callback',
  'http-status',
  'invalid-response',
  'empty-response',
  'no-url',
  'unsupported-quality',
  // The host refused an address on this machine or the local network that the user has not
  // allowed scripts to reach: a setting to change, not a fault of the network.
  'private-address',
] as const;

export type LxFailureCode = (typeof LX_FAILURE_CODES)[number];

export const LX_CONTENT_KINDS = ['html', 'json', 'text', 'binary', 'empty'] as const;
export type LxContentKind = (typeof LX_CONTENT_KINDS)[number];

export interface LxFailure {
  code: LxFailureCode;
  status?: number;
  content?: LxContentKind;
}

const CODE_SET: ReadonlySet<string> = new Set(LX_FAILURE_CODES);
const KIND_SET: ReadonlySet<string> = new Set(LX_CONTENT_KINDS);

export function isLxFailureCode(value: unknown): value is LxFailureCode {
  return typeof value === 'string' && CODE_SET.has(value);
}

/** The record in its only accepted form, or null when the value is no failure record. */
export function sanitizeLxFailure(value: unknown): LxFailure | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!isLxFailureCode(record.code)) return null;
  const failure: LxFailure = { code: record.code };
  const { status, content } = record;
  if (typeof status === 'number' && Number.isInteger(status) && status >= 100 && status <= 599) {
    failure.status = status;
  }
  if (typeof content === 'string' && KIND_SET.has(content)) failure.content = content as LxContentKind;
  return failure;
}

const CALLBACK_MESSAGE = '洛雪音源回调失败';

export class LxRuntimeError extends Error {
  readonly failure: LxFailure;
  /** The script's own error ("TypeError: …") when the script threw, as its worker reported it. */
  readonly scriptError?: string;

  constructor(failure: LxFailure | LxFailureCode, message?: string, scriptError?: string) {
    const record = typeof failure === 'string' ? { code: failure } : failure;
    super(message ?? (record.code === 'script-callback' ? CALLBACK_MESSAGE : record.code));
    this.name = 'LxRuntimeError';
    this.failure = record;
    if (scriptError) this.scriptError = scriptError;
  }
}

function isLxRuntimeError(error: unknown): error is { failure: unknown } {
  if (error instanceof LxRuntimeError) return true;
  // Errors rebuilt on the far side of a worker boundary keep the name and record, not the class.
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'LxRuntimeError' &&
    'failure' in error
  );
}

/** The script's own error text an error carries, if any. */
export function scriptErrorOf(error: unknown): string | undefined {
  if (!isLxRuntimeError(error)) return undefined;
  const text = (error as { scriptError?: unknown }).scriptError;
  return typeof text === 'string' && text.trim() ? text : undefined;
}

const NAME_LIMIT = 40;

/**
 * Names the script an error came from, so that a toast can say which script failed; only the
 * errors of this window carry it (they are told apart from a worker's copies by their class).
 */
export function withScriptName(error: unknown, name: string | undefined): unknown {
  const text = name?.replace(/\s+/g, ' ').trim();
  if (error instanceof LxRuntimeError && text) {
    (error as { scriptName?: string }).scriptName = Array.from(text).slice(0, NAME_LIMIT).join('');
  }
  return error;
}

/** The name of the script an error came from, if it was given one. */
export function scriptNameOf(error: unknown): string | undefined {
  if (!(error instanceof LxRuntimeError)) return undefined;
  const name = (error as { scriptName?: unknown }).scriptName;
  return typeof name === 'string' && name !== '' ? name : undefined;
}

const REASON_LIMIT = 80;

/**
 * The script's own error on one short line, for a toast or a badge; none when the failure is not
 * the script's fault (a refused address or a network failure says so in its own words).
 */
export function scriptFailureReason(failure: LxFailure, scriptError: string | undefined): string | undefined {
  if (failure.code !== 'script-error' && failure.code !== 'script-callback') return undefined;
  const line = Array.from(scriptError?.replace(/\s+/g, ' ').trim() ?? '');
  if (line.length === 0) return undefined;
  return line.length > REASON_LIMIT ? `${line.slice(0, REASON_LIMIT - 1).join('')}…` : line.join('');
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return String(error.message);
  return '';
}

const HTTP_STATUS = /\bhttp\s+([45]\d\d)\b/;
const HTML_START = /^\s*(?:<!doctype html|<html)\b/i;

/** Turns any error into a failure record; the fallback covers everything unrecognised. */
export function toLxFailure(error: unknown, fallback: LxFailureCode = 'script-error'): LxFailure {
  if (isLxRuntimeError(error)) return sanitizeLxFailure(error.failure) ?? { code: fallback };
  let text: string;
  try {
    text = errorText(error).slice(0, 512).toLowerCase();
  } catch {
    return { code: fallback };
  }
  if (isLxFailureCode(text)) return { code: text };
  const status = HTTP_STATUS.exec(text);
  if (status) return { code: 'http-status', status: Number(status[1]) };
  if (text.includes('timeout') || text.includes('timed out') || text.includes('超时'))
    return { code: 'timeout' };
  if (text.includes('certificate') || text.includes('证书')) return { code: 'tls' };
  if (text.includes('empty response') || text.includes('空响应')) return { code: 'empty-response' };
  if (
    ['not valid json', 'unexpected token', 'invalid json', '不是合法 json'].some((part) =>
      text.includes(part),
    )
  ) {
    return { code: 'invalid-response' };
  }
  if (
    ['network', 'fetch failed', '网络', '连接失败'].some((part) => text.includes(part)) ||
    /\bconnection\b/.test(text)
  ) {
    return { code: 'network' };
  }
  return { code: fallback };
}

/** Any error as an LxRuntimeError; one that already is passes through unchanged. */
export function toLxRuntimeError(error: unknown, fallback: LxFailureCode = 'script-error'): LxRuntimeError {
  if (error instanceof LxRuntimeError) return error;
  return new LxRuntimeError(toLxFailure(error, fallback));
}

type HeaderBag = Record<string, string | string[] | undefined> | Headers | null | undefined;

function contentTypeOf(headers: HeaderBag): string {
  if (!headers) return '';
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return headers.get('content-type') ?? '';
  for (const [name, value] of Object.entries(headers as Record<string, unknown>)) {
    if (name.toLowerCase() !== 'content-type') continue;
    return Array.isArray(value) ? value.join(', ') : typeof value === 'string' ? value : '';
  }
  return '';
}

/** The kind of an answer's body, for failure records and diagnostics. */
export function contentKind(headers: HeaderBag, data: unknown): LxContentKind {
  if (data === undefined || data === null || data === '') return 'empty';
  if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return 'binary';
  if (typeof data !== 'string') return 'json';
  if (contentTypeOf(headers).toLowerCase().includes('html')) return 'html';
  if (HTML_START.test(data.slice(0, 128))) return 'html';
  return 'text';
}

export function throwIfAborted(signal?: AbortSignal | null): void {
  if (signal?.aborted) throw new LxRuntimeError('cancelled');
}

/**
 * Settles like the promise, or rejects with "timeout" after ms, or with "cancelled" when the
 * signal aborts (at once when it already has). Timer and listener go when it settles.
 */
export function withTimeout<T>(promise: Promise<T>, ms: number, signal?: AbortSignal | null): Promise<T> {
  if (signal?.aborted) return Promise.reject(new LxRuntimeError('cancelled'));
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const settle = (): boolean => {
      if (settled) return false;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      return true;
    };
    const onAbort = () => {
      if (settle()) reject(new LxRuntimeError('cancelled'));
    };
    const timer = setTimeout(() => {
      if (settle()) reject(new LxRuntimeError('timeout'));
    }, ms);
    signal?.addEventListener('abort', onAbort);
    promise.then(
      (value) => {
        if (settle()) resolve(value);
      },
      (error: unknown) => {
        if (settle()) reject(error);
      },
    );
  });
}

const TOKEN = /^[A-Za-z0-9!#$%&'*+.^_`|~-]+$/;
const KNOWN_METHODS = new Set([
  'GET',
  'HEAD',
  'POST',
  'PUT',
  'PATCH',
  'DELETE',
  'OPTIONS',
  'CONNECT',
  'TRACE',
  'QUERY',
]);

/** Absent means GET; well-known methods are upper-cased, others kept; anything else fails. */
export function checkHttpMethod(method: unknown): string {
  if (method === undefined || method === null) return 'GET';
  if (typeof method !== 'string' || !TOKEN.test(method)) throw new LxRuntimeError('invalid-method');
  const upper = method.toUpperCase();
  return KNOWN_METHODS.has(upper) ? upper : method;
}

/** A positive finite value rounded up and capped; anything else gives the default. */
export function positiveLimit(value: unknown, cap: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return fallback;
  return Math.min(cap, Math.ceil(value));
}
