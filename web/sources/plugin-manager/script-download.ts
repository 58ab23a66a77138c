// Fetching a script text from its address. Redirects are followed here, one hop at a time, so that
// every address on the way must pass the same rule as the first: a plain-http hop anywhere but to
// this machine would let anybody on the way hand in their own code.
import { LxRuntimeError } from '../failure';
import { freshAddress, trustedScriptAddress } from './install-address';
import type { Invoke } from './plugin-files';

export const UNTRUSTED_ADDRESS = 'Plugin address must use https';
export const TOO_MANY_REDIRECTS = 'Too many redirects';
const MAX_REDIRECTS = 5;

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

/** The script text at `address`; fails with a message fit for the install result. */
export async function downloadScript(invoke: Invoke, address: string, limitMs: number): Promise<string> {
  const deadline = Date.now() + limitMs;
  let url = freshAddress(address);
  for (let hop = 0; ; hop++) {
    if (!trustedScriptAddress(url)) throw new Error(UNTRUSTED_ADDRESS);
    const timeout = Math.max(1, deadline - Date.now());
    const answer = await invoke<Answer>('http_request', {
      url,
      options: { method: 'GET', timeout, followRedirects: false },
    });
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
