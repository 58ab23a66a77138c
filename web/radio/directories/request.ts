import { getShell, invoke } from '@infra/index';
import { automationStandIn } from '../automation-hosts';

export const RADIO_BODY_LIMIT = 1024 * 1024;

export class RadioRequestError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'RadioRequestError';
  }
}

export class RadioTimeoutError extends Error {
  constructor() {
    super('电台请求超时');
    this.name = 'TimeoutError';
  }
}

export interface RadioJson {
  data: unknown;
  canCache: boolean;
}

export interface RadioRequestOptions {
  timeoutMs: number;
  signal?: AbortSignal;
  browser?: boolean;
}

interface HostReply {
  statusCode?: unknown;
  headers?: unknown;
  body?: unknown;
}

const UNCACHEABLE: Record<string, string[]> = {
  'cache-control': ['no-cache', 'no-store', 'must-revalidate'],
  pragma: ['no-cache'],
};

export function canCacheHeaders(headers: unknown): boolean {
  if (typeof headers !== 'object' || headers === null) return true;
  for (const [name, value] of Object.entries(headers as Record<string, unknown>)) {
    const refused = UNCACHEABLE[name.toLowerCase()];
    if (!refused || typeof value !== 'string') continue;
    const directives = value.split(',').map((d) => d.split('=')[0].trim().toLowerCase());
    if (directives.some((d) => refused.includes(d))) return false;
  }
  return true;
}

async function readLimited(response: Response, signal: AbortSignal): Promise<string> {
  if (!response.body) throw new RadioRequestError('电台响应为空');
  const reader = response.body.getReader();
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let size = 0;
  let text = '';
  for (;;) {
    if (signal.aborted) throw signal.reason;
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > RADIO_BODY_LIMIT) {
      void reader.cancel().catch(() => {});
      throw new RadioRequestError('电台响应超出容量');
    }
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}

async function fetchDirectly(url: string, signal: AbortSignal): Promise<HostReply> {
  const response = await fetch(url, {
    credentials: 'omit',
    redirect: 'error',
    cache: 'no-store',
    headers: { Accept: 'application/json' },
    signal,
  });
  if (!response.ok) throw new RadioRequestError(`电台接口返回 HTTP ${response.status}`, response.status);
  const headers: Record<string, string> = {};
  for (const name of ['cache-control', 'pragma']) {
    const value = response.headers.get(name);
    if (value !== null) headers[name] = value;
  }
  return { statusCode: response.status, headers, body: await readLimited(response, signal) };
}

function rejectOnAbort(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) reject(signal.reason);
    signal.addEventListener('abort', () => reject(signal.reason), { once: true });
  });
}

function send(url: string, options: RadioRequestOptions, signal: AbortSignal): Promise<HostReply> {
  // The host's allow-list rightly refuses a fixture on this machine: the page asks it itself.
  const fixture = automationStandIn(url);
  if (fixture !== null) return fetchDirectly(fixture, signal);
  if (getShell()) {
    const call = invoke<HostReply>('radio_request', { url, timeoutMs: options.timeoutMs });
    return Promise.race([call, rejectOnAbort(signal)]);
  }
  if (options.browser) return fetchDirectly(url, signal);
  return Promise.reject(new RadioRequestError('国内电台需要桌面网络服务'));
}

/** One directory request: through the host in the desktop shell, bounded by its own time-out. */
export async function requestRadioJson(url: string, options: RadioRequestOptions): Promise<RadioJson> {
  const outer = options.signal;
  if (outer?.aborted) throw outer.reason;
  const controller = new AbortController();
  const follow = () => controller.abort(outer?.reason);
  outer?.addEventListener('abort', follow, { once: true });
  const timer = setTimeout(() => controller.abort(new RadioTimeoutError()), options.timeoutMs);
  try {
    const reply = await send(url, options, controller.signal);
    if (controller.signal.aborted) throw controller.signal.reason;
    if (!reply || typeof reply.statusCode !== 'number' || typeof reply.body !== 'string')
      throw new RadioRequestError('电台接口响应无效');
    if (reply.statusCode < 200 || reply.statusCode > 299)
      throw new RadioRequestError(`电台接口返回 HTTP ${reply.statusCode}`, reply.statusCode);
    return { data: JSON.parse(reply.body) as unknown, canCache: canCacheHeaders(reply.headers) };
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', follow);
  }
}
