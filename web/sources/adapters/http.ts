// The one door through which adapters reach the network. The worker supplies `AdapterHttp`
// (its host-request path, with budgets, cancellation and failure codes); tests supply a fake.

export interface AdapterRequest {
  method: 'GET' | 'POST';
  /** Complete address, query included. */
  url: string;
  headers?: Record<string, string>;
  timeout?: number;
  /** "json" asks for parsed JSON, "text" for the body as text. */
  responseType: 'json' | 'text';
  /** JSON value sent as the body. */
  body?: unknown;
  /** Fields of a URL-encoded form. */
  form?: Record<string, string | number>;
  followRedirects?: boolean;
}

export interface AdapterResponse {
  status: number;
  headers: Record<string, string>;
  data: unknown;
}

export type AdapterHttp = (request: AdapterRequest) => Promise<AdapterResponse>;

export type QueryParams = Record<string, string | number | boolean | null | undefined>;

export const PLATFORM_TIMEOUT_MS = 15000;
export const DESKTOP_USER_AGENT = 'Mozilla/5.0';
export const MOBILE_USER_AGENT =
  'Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36';

/** Appends the parameters that have a value, URL-encoded, after "?" or "&". */
export function withQuery(url: string, params?: QueryParams): string {
  if (!params) return url;
  const pairs: string[] = [];
  for (const [name, value] of Object.entries(params)) {
    if (value === null || value === undefined) continue;
    pairs.push(`${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`);
  }
  if (pairs.length === 0) return url;
  return url + (url.includes('?') ? '&' : '?') + pairs.join('&');
}

/** Some platforms label JSON as text or HTML; a body that is not JSON counts as no data. */
export function parseJsonBody(data: unknown): unknown {
  if (typeof data !== 'string') return data;
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return null;
  }
}

export interface GetOptions {
  params?: QueryParams;
  headers?: Record<string, string>;
  timeout?: number;
}

export async function getJson(
  http: AdapterHttp,
  url: string,
  options: GetOptions = {},
): Promise<AdapterResponse> {
  const answer = await http({
    method: 'GET',
    url: withQuery(url, options.params),
    headers: options.headers,
    timeout: options.timeout ?? PLATFORM_TIMEOUT_MS,
    responseType: 'json',
  });
  return { ...answer, data: parseJsonBody(answer.data) };
}

export async function getText(
  http: AdapterHttp,
  url: string,
  options: GetOptions = {},
): Promise<AdapterResponse> {
  const answer = await http({
    method: 'GET',
    url: withQuery(url, options.params),
    headers: options.headers,
    timeout: options.timeout ?? PLATFORM_TIMEOUT_MS,
    responseType: 'text',
  });
  const data =
    typeof answer.data === 'string' ? answer.data : answer.data == null ? '' : JSON.stringify(answer.data);
  return { ...answer, data };
}

export interface PostOptions extends GetOptions {
  form?: Record<string, string | number>;
  body?: unknown;
}

export async function postJson(
  http: AdapterHttp,
  url: string,
  options: PostOptions,
): Promise<AdapterResponse> {
  const answer = await http({
    method: 'POST',
    url: withQuery(url, options.params),
    headers: options.headers,
    timeout: options.timeout ?? PLATFORM_TIMEOUT_MS,
    responseType: 'json',
    ...(options.form ? { form: options.form } : {}),
    ...(options.body !== undefined ? { body: options.body } : {}),
  });
  return { ...answer, data: parseJsonBody(answer.data) };
}

export function siteHeaders(referer: string): Record<string, string> {
  return { Referer: referer, 'User-Agent': DESKTOP_USER_AGENT };
}

export function isOkStatus(status: number): boolean {
  return status >= 200 && status <= 299;
}
