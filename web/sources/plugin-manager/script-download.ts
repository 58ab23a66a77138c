// Fetching a script text from its address. Redirects are followed here, one hop at a time, so that
// every address on the way must pass the same rule as the first: a plain-http hop anywhere but to
// this machine would let anybody on the way hand in their own code.
import { LxRuntimeError, toLxFailure, type LxFailureCode } from '../failure';
import { freshAddress, trustedScriptAddress } from './install-address';
import type { Invoke } from './plugin-files';

export const UNTRUSTED_ADDRESS = 'Plugin address must use https';
export const TOO_MANY_REDIRECTS = 'Too many redirects';
const MAX_REDIRECTS = 5;

export const PRIVATE_SCRIPT_ADDRESS =
  '脚本地址指向本机或局域网，已被拦截；信任此音源时可在插件管理中打开「允许音源访问本机与局域网」';
export const SCRIPT_DOWNLOAD_TOO_LARGE = '脚本地址返回的内容超过 4 MB，不是可用的音源脚本';
export const SCRIPT_DOWNLOAD_NETWORK = '网络连接失败，无法下载脚本';

// The host answers a failed transfer with a bare code; the user reads its reason.
const TRANSFER_FAILURES: Partial<Record<LxFailureCode, string>> = {
  'private-address': PRIVATE_SCRIPT_ADDRESS,
  'response-too-large': SCRIPT_DOWNLOAD_TOO_LARGE,
  timeout: '下载脚本超时，服务器长时间没有响应',
  dns: '找不到脚本地址的服务器，请检查地址',
  tls: '安全连接失败，服务器证书无效或不受信任',
  redirect: '脚本地址的重定向无效或次数过多',
  'invalid-url': '脚本地址无效',
};

export interface DownloadOptions {
  /**
   * The address came from a script (its update address), not from the user: the host then holds
   * every connection, redirects included, to the addresses scripts may reach.
   */
  scriptGiven?: boolean;
}

interface Answer {
  statusCode?: number;
  headers?: Record<string, unknown>;
  body?: unknown;
}

function headerValue(headers: Record<string, unknown> | undefined, name: string): string | undefined {
  for (const [key, value] of Object.entries(headers ?? {})) {
    if (key.toLowerCase() !== name) continue;
    const first = Array.isArray(value) ? value[0] : value;
    return typeof first === 'string' ? first : undefined;
  }
  return undefined;
}

function transferFailure(error: unknown): LxRuntimeError {
  const failure = toLxFailure(error, 'network');
  return new LxRuntimeError(failure, TRANSFER_FAILURES[failure.code] ?? SCRIPT_DOWNLOAD_NETWORK);
}

/** The script text at `address`; fails with a message fit for the install result. */
export async function downloadScript(
  invoke: Invoke,
  address: string,
  limitMs: number,
  { scriptGiven = false }: DownloadOptions = {},
): Promise<string> {
  const deadline = Date.now() + limitMs;
  let url = freshAddress(address);
  for (let hop = 0; ; hop++) {
    if (!trustedScriptAddress(url)) throw new Error(UNTRUSTED_ADDRESS);
    const timeout = Math.max(1, deadline - Date.now());
    let answer: Answer;
    try {
      answer = await invoke<Answer>('http_request', {
        url,
        options: { method: 'GET', timeout, followRedirects: false },
        ...(scriptGiven ? { scriptRequest: true } : {}),
      });
    } catch (error) {
      throw transferFailure(error);
    }
    const status = answer?.statusCode ?? 0;
    const location = status >= 300 && status <= 399 ? headerValue(answer?.headers, 'location') : undefined;
    if (location !== undefined) {
      if (hop >= MAX_REDIRECTS) throw new Error(TOO_MANY_REDIRECTS);
      try {
        url = new URL(location, url).toString();
      } catch {
        throw new Error(UNTRUSTED_ADDRESS);
      }
      continue;
    }
    if (typeof answer?.body !== 'string') throw new LxRuntimeError('invalid-response');
    if (status < 200 || status > 299)
      throw new LxRuntimeError({ code: 'http-status', status }, `HTTP ${status}`);
    return answer.body;
  }
}
