// fetch and XMLHttpRequest for scripts, carried by the same host path as lx.request: the worker's
// own policy lets nothing connect directly, and the host decides which addresses a script reaches.
import type { LxFailure } from '../failure';
import type { HttpResult } from './protocol';
import type { RequestFields, StartedRequest } from './script-http';

export interface ScriptRequest extends StartedRequest {
  /** Runs a script callback for this request under the call it belongs to. */
  deliver(body: () => unknown): void;
}

export interface ScriptNetwork {
  request(method: string, url: string, fields: RequestFields): ScriptRequest;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function failureCode(error: unknown): string {
  const failure = (error as { failure?: LxFailure } | null)?.failure;
  return failure?.code ?? 'network';
}

function isHttpUrl(url: string): boolean {
  return /^https?:$/i.test(new URL(url).protocol);
}

function headerRecord(headers: Headers): Record<string, string> {
  const out: Record<string, string> = {};
  headers.forEach((value, name) => {
    out[name.toLowerCase()] = value;
  });
  return out;
}

function charsetOf(headers: Record<string, string>): string {
  const match = /;\s*charset\s*=\s*"?([^";]+)/i.exec(headers['content-type'] ?? '');
  return match ? match[1].trim() : 'utf-8';
}

function decodeText(bytes: Uint8Array, headers: Record<string, string>): string {
  try {
    return new TextDecoder(charsetOf(headers)).decode(bytes);
  } catch {
    return new TextDecoder().decode(bytes);
  }
}

function bytesOfResult(result: HttpResult): Uint8Array<ArrayBuffer> {
  const data = result.data;
  if (data instanceof Uint8Array) return Uint8Array.from(data);
  if (typeof data === 'string') return new TextEncoder().encode(data);
  if (data === undefined || data === null) return new Uint8Array();
  return new TextEncoder().encode(JSON.stringify(data));
}

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

// Headers a script sets travel as it set them: a Request would silently drop names such as
// Referer or Cookie that scripts written for a server runtime send.
function scriptHeaders(input: RequestInfo | URL, init: RequestInit | undefined): Record<string, string> {
  const headers = new Headers(input instanceof Request ? input.headers : undefined);
  new Headers(init?.headers).forEach((value, name) => headers.set(name, value));
  return headerRecord(headers);
}

function toResponse(result: HttpResult, url: string): Response {
  const { status } = result;
  if (status < 200 || status > 599) throw new TypeError('Load failed: invalid-response');
  const body = NULL_BODY_STATUS.has(status) ? null : bytesOfResult(result);
  const response = new Response(body, { status, headers: result.headers });
  Object.defineProperty(response, 'url', { value: url });
  return response;
}

export function createScriptFetch(network: ScriptNetwork): typeof fetch {
  return async function fetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const request = new Request(input, init);
    if (request.signal.aborted) throw abortError();
    if (!isHttpUrl(request.url)) throw new TypeError('Load failed: invalid-url');
    const body = new Uint8Array(await request.arrayBuffer());
    const headers = scriptHeaders(input, init);
    const contentType = request.headers.get('content-type');
    if (contentType && !Object.keys(headers).includes('content-type')) headers['content-type'] = contentType;
    const fields: RequestFields = { headers, responseType: 'binary' };
    if (body.length > 0) fields.binary = Array.from(body);
    if (request.redirect !== 'follow') fields.followRedirects = false;
    const started = network.request(request.method, request.url, fields);
    let onAbort = () => undefined as void;
    const aborted = new Promise<never>((_, reject) => {
      onAbort = () => {
        started.cancel();
        reject(abortError());
      };
    });
    request.signal.addEventListener('abort', onAbort);
    try {
      return toResponse(await Promise.race([started.promise, aborted]), request.url);
    } catch (error) {
      if (request.signal.aborted) throw abortError();
      if (error instanceof TypeError) throw error;
      throw new TypeError(`Load failed: ${failureCode(error)}`, { cause: error });
    } finally {
      request.signal.removeEventListener('abort', onAbort);
    }
  };
}

type Listener = ((this: unknown, event: Event) => unknown) | null;
type EventListenerLike = ((event: Event) => unknown) | { handleEvent(event: Event): unknown };

// Listeners kept here rather than in an EventTarget, so that the on-properties and the added
// listeners each run exactly once whatever the platform's EventTarget does with on-properties.
class Listeners {
  readonly #byType = new Map<string, Set<EventListenerLike>>();

  addEventListener(type: string, listener: EventListenerLike | null): void {
    if (!listener) return;
    const set = this.#byType.get(type) ?? new Set();
    set.add(listener);
    this.#byType.set(type, set);
  }

  removeEventListener(type: string, listener: EventListenerLike | null): void {
    if (listener) this.#byType.get(type)?.delete(listener);
  }

  dispatchEvent(event: Event): boolean {
    for (const listener of [...(this.#byType.get(event.type) ?? [])]) {
      if (typeof listener === 'function') listener.call(this, event);
      else listener.handleEvent(event);
    }
    return true;
  }
}

const UNSENT = 0;
const OPENED = 1;
const HEADERS_RECEIVED = 2;
const LOADING = 3;
const DONE = 4;

function progressEvent(type: string): Event {
  return typeof ProgressEvent === 'function' ? new ProgressEvent(type) : new Event(type);
}

export function createScriptXhr(network: ScriptNetwork) {
  return class XMLHttpRequest extends Listeners {
    static readonly UNSENT = UNSENT;
    static readonly OPENED = OPENED;
    static readonly HEADERS_RECEIVED = HEADERS_RECEIVED;
    static readonly LOADING = LOADING;
    static readonly DONE = DONE;
    readonly UNSENT = UNSENT;
    readonly OPENED = OPENED;
    readonly HEADERS_RECEIVED = HEADERS_RECEIVED;
    readonly LOADING = LOADING;
    readonly DONE = DONE;

    readyState = UNSENT;
    status = 0;
    statusText = '';
    response: unknown = '';
    responseText = '';
    responseURL = '';
    responseType: XMLHttpRequestResponseType = '';
    timeout = 0;
    readonly upload = new Listeners();
    onreadystatechange: Listener = null;
    onloadstart: Listener = null;
    onprogress: Listener = null;
    onload: Listener = null;
    onerror: Listener = null;
    onabort: Listener = null;
    ontimeout: Listener = null;
    onloadend: Listener = null;

    #method = 'GET';
    #url = '';
    #headers: Record<string, string> = {};
    #responseHeaders: Record<string, string> = {};
    #started: ScriptRequest | null = null;
    #sent = false;

    get withCredentials(): boolean {
      return false;
    }

    set withCredentials(_value: boolean) {
      // requests through the host never carry the app's cookies
    }

    open(method: string, url: string | URL, async = true): void {
      if (async === false)
        throw new DOMException('Synchronous requests are not supported', 'InvalidAccessError');
      this.#started?.cancel();
      this.#started = null;
      this.#method = String(method);
      this.#url = new URL(String(url)).href;
      this.#headers = {};
      this.#responseHeaders = {};
      this.#sent = false;
      this.status = 0;
      this.statusText = '';
      this.response = '';
      this.responseText = '';
      this.#setState(OPENED);
    }

    setRequestHeader(name: string, value: string): void {
      if (this.readyState !== OPENED || this.#sent) throw new DOMException('Not opened', 'InvalidStateError');
      const key = String(name).toLowerCase();
      this.#headers[key] = key in this.#headers ? `${this.#headers[key]}, ${value}` : String(value);
    }

    overrideMimeType(): void {}

    getResponseHeader(name: string): string | null {
      if (this.readyState < HEADERS_RECEIVED) return null;
      return this.#responseHeaders[String(name).toLowerCase()] ?? null;
    }

    getAllResponseHeaders(): string {
      if (this.readyState < HEADERS_RECEIVED) return '';
      return Object.entries(this.#responseHeaders)
        .map(([name, value]) => `${name}: ${value}\r\n`)
        .join('');
    }

    send(body?: Document | XMLHttpRequestBodyInit | null): void {
      if (this.readyState !== OPENED || this.#sent) throw new DOMException('Not opened', 'InvalidStateError');
      this.#sent = true;
      const withBody = body !== undefined && body !== null && !/^(GET|HEAD)$/i.test(this.#method);
      // A Request reads every body kind a script may hand over, with the content type it implies.
      const carrier = withBody
        ? new Request('https://body.invalid/', { method: 'POST', body: body as BodyInit })
        : null;
      const fields: RequestFields = { headers: this.#headers, responseType: 'binary' };
      if (this.timeout > 0) fields.timeout = this.timeout;
      this.#fire('loadstart');
      const run = async () => {
        if (carrier) {
          const bytes = new Uint8Array(await carrier.arrayBuffer());
          const type = carrier.headers.get('content-type');
          if (type && !('content-type' in this.#headers)) this.#headers['content-type'] = type;
          if (bytes.length > 0) fields.binary = Array.from(bytes);
        }
        if (!this.#sent) return;
        const started = network.request(this.#method, this.#url, fields);
        this.#started = started;
        started.promise.then(
          (result) => {
            if (this.#started === started) started.deliver(() => this.#receive(result));
          },
          (error: unknown) => {
            if (this.#started !== started) return;
            const kind = failureCode(error) === 'timeout' ? 'timeout' : 'error';
            started.deliver(() => this.#fail(kind));
          },
        );
      };
      void run();
    }

    abort(): void {
      const started = this.#started;
      this.#started = null;
      started?.cancel();
      if (this.#sent && this.readyState !== DONE) {
        this.#sent = false;
        this.#finish('abort');
      }
      this.readyState = UNSENT;
    }

    #receive(result: HttpResult): void {
      this.#started = null;
      this.#responseHeaders = { ...result.headers };
      this.status = result.status;
      this.responseURL = this.#url;
      this.#setState(HEADERS_RECEIVED);
      this.#setState(LOADING);
      const bytes = bytesOfResult(result);
      const text = decodeText(bytes, this.#responseHeaders);
      this.responseText = text;
      if (this.responseType === 'arraybuffer') this.response = bytes.buffer;
      else if (this.responseType === 'blob') this.response = new Blob([bytes]);
      else if (this.responseType === 'json') this.response = parseJson(text);
      else this.response = text;
      this.#sent = false;
      this.#finish('load');
    }

    #fail(kind: 'error' | 'timeout'): void {
      this.#started = null;
      this.#sent = false;
      this.status = 0;
      this.#finish(kind);
    }

    #finish(kind: string): void {
      this.#setState(DONE);
      this.#fire(kind);
      this.#fire('loadend');
    }

    #setState(state: number): void {
      this.readyState = state;
      this.#fire('readystatechange', false);
    }

    #fire(type: string, progress = true): void {
      const event = progress ? progressEvent(type) : new Event(type);
      const handler = (this as unknown as Record<string, Listener>)[`on${type}`];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
  };
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
