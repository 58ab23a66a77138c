// One source script inside its worker: loading it, the delegates of the sources it announces and
// the message loop that serves the worker host.
import { Buffer } from 'buffer';
import { LxRuntimeError, positiveLimit, toLxFailure, type LxFailure } from '../failure';
import { CallScope, monotonicNow, type CallContext, type HandlerAbort } from './call-scope';
import {
  DelegateFactory,
  serializeDelegate,
  servesMusicUrl,
  type Delegate,
  type RequestHandler,
  type ScriptSide,
  type SourceEntry,
} from './delegates';
import { isLxScript, readScriptHeader, type ScriptHeader } from './header';
import { builtinErrorText, isValidUpdateUrl, toUpdateNotice, type WorkerToHost } from './protocol';
import type { ScriptNetwork } from './network-shims';
import { ScriptHttp, type RequestFields } from './script-http';
import {
  ConsoleLimiter,
  buildSandbox,
  evaluateScript,
  runScriptCallback,
  type CallbackHooks,
} from './sandbox';
import { createLxUtils } from './utils';

const ANNOUNCE_POLL_MS = 50;
const ANNOUNCE_POLLS = 60;
const MEDIA_SOURCE_LIMIT_MS = 20000;
const OTHER_LIMIT_MS = 120000;
const UPDATE_CHECK_REFUSAL = 'Update checks are handled by the app';

type Callback = (...args: unknown[]) => unknown;

interface LoadedScript extends ScriptSide {
  inited: { sources?: unknown } | null;
  noticeDelivered: boolean;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function isBytes(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

function byteList(value: ArrayBuffer | ArrayBufferView): number[] {
  const view =
    value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return Array.from(view);
}

export class LxWorkerRuntime {
  private readonly scope = new CallScope();
  private readonly http: ScriptHttp;
  private readonly hooks: CallbackHooks;
  private readonly consoleLimiter = new ConsoleLimiter();
  private readonly contexts = new Map<string, CallContext>();
  private readonly factory: DelegateFactory;
  private delegates: Delegate[] = [];

  constructor(private readonly send: (message: WorkerToHost) => void) {
    this.hooks = { scope: this.scope, post: (message) => this.post(message) };
    this.http = new ScriptHttp(this.scope, this.hooks.post);
    this.factory = new DelegateFactory(this.scope, this.http);
  }

  /** What the worker's fetch and XMLHttpRequest go through: the same path as lx.request. */
  readonly network: ScriptNetwork = {
    request: (method, url, fields) => {
      const abort = this.scope.currentAbort();
      const started = this.http.request(method, url, fields);
      return {
        ...started,
        deliver: (body) => runScriptCallback(this.hooks, 'http', started.owner, abort, body),
      };
    },
  };

  /** One message from the host; anything that is not a host message is ignored. */
  handle(message: unknown): void {
    if (typeof message !== 'object' || message === null) return;
    const record = message as Record<string, unknown>;
    switch (record.type) {
      case 'init_plugin':
        void this.initialize(record.id, record.code);
        break;
      case 'call_method':
        void this.callMethod(record);
        break;
      case 'cancel_call':
        this.cancelCall(record.id);
        break;
      case 'host_response':
        this.http.answer(record.reqId, record.result, record.error);
        break;
    }
  }

  private post(message: WorkerToHost): void {
    this.send(message);
  }

  private async initialize(id: unknown, code: unknown): Promise<void> {
    this.scope.loading = true;
    try {
      const delegates = await this.loadSourceScript(typeof code === 'string' ? code : '');
      if (delegates.length === 0) throw new LxRuntimeError('invalid-response');
      this.delegates = delegates;
      this.post({ type: 'init_success', id: String(id), delegates: delegates.map(serializeDelegate) });
    } catch (error) {
      const failure = toLxFailure(error);
      const reply: WorkerToHost = {
        type: 'init_error',
        id: String(id),
        failure,
        error: new LxRuntimeError(failure).message,
      };
      const own = scriptErrorText(error);
      if (own) reply.scriptError = own;
      this.post(reply);
    } finally {
      this.scope.loading = false;
    }
  }

  private async loadSourceScript(code: string): Promise<Delegate[]> {
    if (!isLxScript(code)) return [];
    const header = readScriptHeader(code);
    const script: LoadedScript = {
      handlers: [],
      inited: null,
      updateUrl: isValidUpdateUrl(header.update_url) ? header.update_url : undefined,
      noticeDelivered: false,
    };
    const lx = this.createLx(script, header, code);
    const sandbox = buildSandbox(lx, this.hooks, this.consoleLimiter, monotonicNow);
    // Scripts that reach for lx through self rather than globalThis find it too; the worker
    // holds this one script only.
    try {
      (globalThis as unknown as Record<string, unknown>).lx = lx;
    } catch {
      // a locked global scope keeps its own
    }
    try {
      evaluateScript(code, sandbox);
    } catch (error) {
      const wrapped = new LxRuntimeError(toLxFailure(error));
      wrapped.cause = error;
      throw wrapped;
    }
    for (let poll = 0; poll < ANNOUNCE_POLLS && !announced(script); poll++) await sleep(ANNOUNCE_POLL_MS);
    if (!announced(script)) return [];
    const sources = script.inited!.sources as Record<string, SourceEntry>;
    const delegates: Delegate[] = [];
    for (const [key, source] of Object.entries(sources)) {
      if (!servesMusicUrl(key, source)) continue;
      delegates.push(this.factory.build(key, source ?? {}, header, code, script));
    }
    return delegates;
  }

  private createLx(script: LoadedScript, header: ScriptHeader, code: string) {
    return {
      EVENT_NAMES: { request: 'request', inited: 'inited', updateAlert: 'updateAlert' },
      version: '2.0.0',
      env: 'desktop',
      // Scripts read these as text: a field the header leaves out is empty, never undefined.
      currentScriptInfo: {
        name: header.name ?? '',
        description: header.description ?? '',
        version: header.version ?? '',
        author: header.author ?? '',
        homepage: header.homepage ?? '',
        rawScript: code,
      },
      utils: createLxUtils(),
      // Scripts written for the LX runtime await both of these.
      on: (event: unknown, handler: unknown) => {
        if (event === 'request' && typeof handler === 'function')
          script.handlers.push(handler as RequestHandler);
        return Promise.resolve();
      },
      send: (event: unknown, payload: unknown) => {
        if (event === 'inited')
          script.inited = typeof payload === 'object' && payload !== null ? payload : {};
        else if (event === 'updateAlert') this.updateAlert(script, payload);
        return Promise.resolve();
      },
      request: (url: unknown, options: unknown, callback: unknown) =>
        this.lxRequest(script, url, options, callback),
    };
  }

  // The notice's address is where the user reads about the new version, mostly a web page, so it
  // stays with the notice; the script's update address comes from its header alone.
  private updateAlert(script: LoadedScript, payload: unknown): void {
    if (script.noticeDelivered) return;
    const notice = toUpdateNotice(payload);
    if (!notice) return;
    script.noticeDelivered = true;
    this.post({ type: 'update_alert', notice });
  }

  private lxRequest(script: LoadedScript, url: unknown, options: unknown, callback: unknown): () => void {
    const reply = (call: CallContext | null, abort: HandlerAbort | null, ...args: unknown[]) => {
      if (typeof callback !== 'function') return;
      runScriptCallback(this.hooks, 'http', call, abort, () => (callback as Callback)(...args));
    };
    if (typeof url === 'string' && script.updateUrl !== undefined && url === script.updateUrl) {
      const call = this.scope.owner();
      const abort = this.scope.currentAbort();
      queueMicrotask(() => reply(call, abort, new Error(UPDATE_CHECK_REFUSAL), null, null));
      return () => undefined;
    }
    const opts = (typeof options === 'object' && options !== null ? options : {}) as Record<string, unknown>;
    const abort = this.scope.currentAbort();
    const fields = requestFields(opts);
    const asked = fields.responseType;
    // The text comes back as it is, so that the script gets the raw bytes beside the parsed body.
    const parses = !isByteResponse(asked) && asked !== 'text';
    if (!isByteResponse(asked)) fields.responseType = 'text';
    const started = this.http.request(opts.method, String(url), fields, undefined, parses);
    const call = started.owner;
    started.promise.then(
      (result) => {
        const { body, raw } = responseBody(result.data, asked);
        const response = { statusCode: result.status, statusMessage: '', headers: result.headers, body, raw };
        reply(call, abort, null, response, body);
      },
      (error: unknown) => reply(call, abort, error, null, null),
    );
    return started.cancel;
  }

  private async callMethod(message: Record<string, unknown>): Promise<void> {
    const { id, platform, method } = message;
    if (typeof id !== 'string' || this.contexts.has(id)) return;
    const limit = method === 'getMediaSource' ? MEDIA_SOURCE_LIMIT_MS : OTHER_LIMIT_MS;
    const context: CallContext = {
      id,
      deadline: monotonicNow() + positiveLimit(message.timeoutMs, limit, limit),
      cancelled: false,
      aborted: false,
      httpFailure: null,
    };
    this.contexts.set(id, context);
    this.scope.running.add(context);
    try {
      const delegate = this.delegates.find((candidate) => candidate.platform === platform);
      if (!delegate) throw new LxRuntimeError('plugin-not-found');
      const run =
        typeof method === 'string' && Object.hasOwn(delegate, method) ? delegate[method] : undefined;
      if (typeof run !== 'function') throw new LxRuntimeError('invalid-request');
      const args = Array.isArray(message.args) ? message.args : [];
      const result = await this.scope.run(context, null, () => (run as Callback)(...args));
      if (context.cancelled) return;
      const url = (result as { url?: unknown } | null)?.url;
      if (method === 'getMediaSource' && !url && context.httpFailure)
        throw new LxRuntimeError(context.httpFailure);
      this.post({ type: 'call_success', id, result });
    } catch (error) {
      if (context.cancelled) return;
      this.post(callError(id, method, error, context.httpFailure));
    } finally {
      this.endCall(context);
    }
  }

  private cancelCall(id: unknown): void {
    const context = typeof id === 'string' ? this.contexts.get(id) : undefined;
    if (!context) return;
    context.aborted = true;
    this.endCall(context);
  }

  private endCall(context: CallContext): void {
    if (this.contexts.get(context.id) === context) this.contexts.delete(context.id);
    this.scope.running.delete(context);
    context.cancelled = true;
    this.http.cancelForCall(context);
  }
}

const REPLACEABLE_BY_HTTP = new Set([
  'script-error',
  'script-callback',
  'invalid-response',
  'empty-response',
  'no-url',
]);

function callError(id: string, method: unknown, error: unknown, httpFailure: LxFailure | null): WorkerToHost {
  let failure = toLxFailure(error);
  if (httpFailure && REPLACEABLE_BY_HTTP.has(failure.code)) failure = httpFailure;
  const builtin =
    method !== 'getMediaSource'
      ? builtinErrorText((error as { message?: unknown } | null)?.message)
      : undefined;
  const reply: WorkerToHost = {
    type: 'call_error',
    id,
    failure,
    error: new LxRuntimeError(failure, builtin).message,
  };
  const own = scriptErrorText(error);
  if (own) reply.scriptError = own;
  return reply;
}

const SCRIPT_ERROR_TEXT = 200;

/**
 * The script's own error as its name and message, so that a fault in the script can be told from
 * a refused or failed request; errors of the runtime itself carry none.
 */
export function scriptErrorText(error: unknown): string | undefined {
  let own = error;
  if (own instanceof LxRuntimeError) own = own.cause;
  let text: string | undefined;
  try {
    if (typeof own === 'string') text = own;
    else if (own instanceof Error && own.name !== 'LxRuntimeError') text = `${own.name}: ${own.message}`;
  } catch {
    return undefined;
  }
  const trimmed = text?.trim();
  return trimmed ? trimmed.slice(0, SCRIPT_ERROR_TEXT) : undefined;
}

function announced(script: LoadedScript): boolean {
  const sources = script.inited?.sources;
  return typeof sources === 'object' && sources !== null && script.handlers.length > 0;
}

function isByteResponse(responseType: unknown): boolean {
  return responseType === 'binary' || responseType === 'arraybuffer';
}

/** The body as the script asked for it, and its bytes as they came. */
function responseBody(data: unknown, asked: unknown): { body: unknown; raw: Buffer } {
  if (isBytes(data)) {
    const view = data instanceof ArrayBuffer ? new Uint8Array(data) : data;
    // A view on the bytes as they came, not a copy through a list of numbers.
    const raw = Buffer.from(view.buffer, view.byteOffset, view.byteLength);
    return { body: raw, raw };
  }
  const text = typeof data === 'string' ? data : JSON.stringify(data ?? '');
  return { body: asked === 'text' ? text : parseJsonOrText(text), raw: utf8Bytes(text) };
}

// The same bytes as Buffer.from(text, 'utf8') (a lone surrogate becomes U+FFFD either way), made
// natively: the Buffer shim's own encoder took over a second for a text of a few megabytes.
function utf8Bytes(text: string): Buffer {
  const bytes = new TextEncoder().encode(text);
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function parseJsonOrText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** Header values scripts give as numbers or booleans go as their text; others cannot be sent. */
function headerFields(headers: unknown): unknown {
  if (typeof headers !== 'object' || headers === null || Array.isArray(headers)) return headers;
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (typeof value === 'string') out[name] = value;
    else if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint')
      out[name] = String(value);
  }
  return out;
}

/** A script asks for no redirects with follow_max 0 (or less), or with redirect "manual". */
function followsRedirects(options: Record<string, unknown>): boolean {
  const { follow_max: followMax, redirect, followRedirects } = options;
  if (followRedirects === false || redirect === 'manual') return false;
  return !(typeof followMax === 'number' && followMax <= 0);
}

function requestFields(options: Record<string, unknown>): RequestFields {
  const { timeout, responseType, headers, form, body } = options;
  const fields: RequestFields = { timeout, responseType, headers: headerFields(headers), form };
  if (!followsRedirects(options)) fields.followRedirects = false;
  if (options.binary || isBytes(body)) {
    fields.binary = isBytes(body)
      ? byteList(body)
      : typeof body === 'string'
        ? Array.from(Buffer.from(body, 'binary'))
        : Array.isArray(body)
          ? (body as number[])
          : [];
  } else {
    fields.body = body;
  }
  if (typeof options.formData === 'object' && options.formData !== null) {
    fields.formData = Object.fromEntries(
      Object.entries(options.formData).map(([name, value]) => [
        name,
        isBytes(value) ? byteList(value) : value,
      ]),
    );
  }
  return fields;
}
