// The main window's side of one source script: starts its worker, initialises the script,
// forwards calls with their time limits and cancellation, and runs the worker's HTTP through
// the host with limits of its own.
import {
  LxRuntimeError,
  checkHttpMethod,
  positiveLimit,
  sanitizeLxFailure,
  toLxFailure,
  type LxFailure,
  type LxFailureCode,
} from '../failure';
import {
  builtinErrorText,
  toUpdateNotice,
  type DelegateRecord,
  type HostHttpAnswer,
  type HostToWorker,
  type UpdateNotice,
} from '../worker';
import type { ChannelFactory, WorkerChannel } from './channel';
import { readInbound } from './inbound';

export interface WorkerDiagnostic {
  event: 'script-console' | 'callback-failed' | 'http-failed' | 'worker-error' | 'script-error';
  level: 'info' | 'warn' | 'error' | 'debug';
  failure?: LxFailure;
  /** The script's own error, name and message, when the script itself failed. */
  message?: string;
}

const SCRIPT_ERROR_TEXT = 200;

export interface WorkerHostHooks {
  onDiagnostic?(record: WorkerDiagnostic): void;
  onUpdateAlert?(): void;
  /** The worker was ended too often for not answering and stays off until revived. */
  onSwitchedOff?(reason: SwitchOffReason): void;
}

export type SwitchOffReason = 'unresponsive';

/**
 * How the host tells a live worker from a stuck one. The worker reports in every `beatMs`; one
 * that stays silent for `staleMs` after its script started is ended and started again, and one
 * ended `strikes` times within `strikeWindowMs` is switched off.
 */
export interface WatchdogOptions {
  beatMs: number;
  staleMs: number;
  strikes: number;
  strikeWindowMs: number;
}

export const DEFAULT_WATCHDOG: WatchdogOptions = {
  beatMs: 1000,
  staleMs: 10000,
  strikes: 3,
  strikeWindowMs: 10 * 60 * 1000,
};

/** The host's HTTP bridge as the worker host needs it. */
export interface HostBridge {
  available(): boolean;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * The raw content of an answer that named a body ticket. Without it, the host is not asked to
   * keep bodies apart and answers carry them inline.
   */
  fetchBody?(ticket: string, port?: number): Promise<ArrayBuffer>;
}

export interface WorkerHostOptions {
  channel: ChannelFactory;
  bridge: HostBridge;
  /** Whole-app tests only: moves platform addresses to a fixture server. */
  rewriteUrl?: (url: string) => string;
  /** Only workers that report in (the app's) are watched; test cores do not. */
  watchdog?: WatchdogOptions;
}

interface Waiter {
  dispose(): void;
  resolve(message: Record<string, unknown>): void;
  reject(error: LxRuntimeError): void;
  deadline: number;
  allowBuiltinMessage: boolean;
}

interface Forwarded {
  nativeId: string;
  callId: string | undefined;
}

const INIT_LIMIT_MS = 20000;
const MEDIA_SOURCE_LIMIT_MS = 20000;
const LONG_LIMIT_MS = 120000;
const CALL_LIMIT_MS = 30000;
const MAX_HTTP_BUDGET_MS = 30000;
const DEFAULT_HTTP_TIMEOUT_MS = 15000;
const MAX_FORWARDED = 32;
const DIAGNOSTIC_WINDOW_MS = 60000;
const DIAGNOSTICS_PER_WINDOW = 48;
const LATE_TIMER_MS = 3000;
const FORWARDED_FIELDS = [
  'headers',
  'body',
  'binary',
  'form',
  'formData',
  'responseType',
  'followRedirects',
] as const;

let hostsCreated = 0;
// The host keeps a cancel that names no running request for a while, for a request that has not
// reached it yet: the ids of this page's requests must not meet one left by the page before a
// reload, whose hosts were counted from one as well.
const PAGE_MARK = Math.random().toString(36).slice(2, 10);

function now(): number {
  return performance.now();
}

export class LxWorkerHost {
  readonly hostId = `lx_${++hostsCreated}`;
  /** What the ids of this host's requests to the native side begin with. */
  readonly requestScope = `${this.hostId}_${PAGE_MARK}`;
  delegates: DelegateRecord[] = [];
  private readonly waiters = new Map<string, Waiter>();
  private readonly requests = new Map<string, Forwarded>();
  private seq = 0;
  private stopped = false;
  private diagnosticWindowStart = -Infinity;
  private diagnosticCount = 0;
  private notice: UpdateNotice | null = null;
  private noticeDelivered = false;
  private channel: WorkerChannel;
  /** The script the worker runs, kept to start it again in a fresh worker. */
  private code: string | null = null;
  /** Set while a fresh worker loads the script again; calls wait for it. */
  private restarting: Promise<void> | null = null;
  private switchedOff = false;
  private lastSign = now();
  private lastTick = now();
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private readonly restarts: number[] = [];

  constructor(
    private readonly hooks: WorkerHostHooks,
    private readonly options: WorkerHostOptions,
  ) {
    this.channel = this.openChannel();
  }

  /** A new worker whose messages count only while it is the host's current one. */
  private openChannel(): WorkerChannel {
    const channel = this.options.channel();
    channel.onMessage((data) => {
      if (this.channel === channel) this.receive(data);
    });
    channel.onError(() => {
      if (this.stopped || this.channel !== channel) return;
      this.diagnose({ event: 'worker-error', level: 'error', failure: { code: 'worker-unavailable' } });
      this.terminate('worker-unavailable');
    });
    return channel;
  }

  async initialize(code: string): Promise<DelegateRecord[]> {
    const id = `init_${++this.seq}`;
    const reply = await this.request({ type: 'init_plugin', id, code }, INIT_LIMIT_MS);
    this.delegates = Array.isArray(reply.delegates) ? (reply.delegates as DelegateRecord[]) : [];
    this.code = code;
    this.watch();
    return this.delegates;
  }

  /** True while the host was switched off for not answering. */
  get isSwitchedOff(): boolean {
    return this.switchedOff;
  }

  /** Starts a switched-off script again in a fresh worker, with its strikes forgotten. */
  revive(): void {
    if (!this.switchedOff || this.code === null) return;
    this.switchedOff = false;
    this.stopped = false;
    this.restarts.length = 0;
    this.channel = this.openChannel();
    this.reload();
  }

  private watch(): void {
    const watchdog = this.options.watchdog;
    if (!watchdog || this.watchTimer !== null || this.stopped) return;
    this.lastSign = now();
    this.lastTick = now();
    this.watchTimer = setInterval(() => {
      const at = now();
      const late = at - this.lastTick > watchdog.beatMs * 4;
      this.lastTick = at;
      this.checkLife(late);
    }, watchdog.beatMs);
  }

  private stopWatching(): void {
    if (this.watchTimer !== null) clearInterval(this.watchTimer);
    this.watchTimer = null;
  }

  /**
   * Judges only when the timer that asks ran about on time: a late one means the window's own
   * thread was busy, and the worker's reports may still be queued behind it.
   */
  private checkLife(late: boolean): void {
    const watchdog = this.options.watchdog;
    if (!watchdog || late || this.stopped || this.restarting || this.code === null) return;
    if (now() - this.lastSign >= watchdog.staleMs) this.restartWorker();
  }

  /** Ends a worker that stopped answering and loads its script into a fresh one. */
  private restartWorker(): void {
    const watchdog = this.options.watchdog!;
    const at = now();
    this.restarts.push(at);
    while (this.restarts.length && at - this.restarts[0] > watchdog.strikeWindowMs) this.restarts.shift();
    this.diagnose({ event: 'worker-error', level: 'warn', failure: { code: 'timeout' } });
    this.endWorker('worker-unavailable');
    if (this.restarts.length >= watchdog.strikes) {
      this.stopped = true;
      this.switchedOff = true;
      this.stopWatching();
      try {
        this.hooks.onSwitchedOff?.('unresponsive');
      } catch {
        // the switch-off holds whatever the listener does
      }
      return;
    }
    this.channel = this.openChannel();
    this.reload();
  }

  private reload(): void {
    const code = this.code!;
    const id = `init_${++this.seq}`;
    const loading = this.request({ type: 'init_plugin', id, code }, INIT_LIMIT_MS, undefined, true).then(
      (reply) => {
        if (Array.isArray(reply.delegates)) this.delegates = reply.delegates as DelegateRecord[];
      },
      () => undefined,
    );
    const pending: Promise<void> = loading.finally(() => {
      if (this.restarting === pending) this.restarting = null;
      this.lastSign = now();
      this.watch();
    });
    this.restarting = pending;
  }

  /** Fails everything the current worker holds and ends it. */
  private endWorker(code: LxFailureCode): void {
    for (const [id, waiter] of [...this.waiters]) {
      this.waiters.delete(id);
      waiter.dispose();
      waiter.reject(new LxRuntimeError(code));
    }
    for (const reqId of [...this.requests.keys()]) this.cancelHttp(reqId);
    try {
      this.channel.terminate();
    } catch {
      // the worker is gone either way
    }
  }

  async callMethod(
    platform: string,
    method: string,
    args: unknown[],
    timeoutMs?: number,
    signal?: AbortSignal,
  ): Promise<unknown> {
    if (this.restarting) await this.restarting;
    const limit = this.limitFor(platform, method);
    const ms = positiveLimit(timeoutMs, limit, limit);
    const id = `call_${++this.seq}`;
    const reply = await this.request(
      { type: 'call_method', id, platform, method, args, timeoutMs: ms },
      ms,
      signal,
    );
    return reply.result;
  }

  takeUpdateAlert(): UpdateNotice | null {
    if (!this.notice || this.noticeDelivered) return null;
    this.noticeDelivered = true;
    return this.notice;
  }

  terminate(code: LxFailureCode = 'worker-stopped'): void {
    this.code = null;
    this.switchedOff = false;
    this.stopWatching();
    if (this.stopped) return;
    this.stopped = true;
    this.endWorker(code);
  }

  private limitFor(platform: string, method: string): number {
    if (method === 'getMediaSource') return MEDIA_SOURCE_LIMIT_MS;
    if (method === 'importMusicSheet' || method === 'getMusicSheetInfo') return LONG_LIMIT_MS;
    const qishui = this.delegates.some((d) => d.platform === platform && d.lxSourceKey === 'qs');
    return method === 'search' && qishui ? LONG_LIMIT_MS : CALL_LIMIT_MS;
  }

  private request(
    message: HostToWorker & { id: string },
    ms: number,
    signal?: AbortSignal,
    reload = false,
  ): Promise<Record<string, unknown>> {
    if (this.stopped) return Promise.reject(new LxRuntimeError('worker-stopped'));
    if (signal?.aborted) return Promise.reject(new LxRuntimeError('cancelled'));
    const { id } = message;
    return new Promise((resolve, reject) => {
      const end = (code: LxFailureCode) => {
        if (this.waiters.get(id) !== waiter) return;
        this.waiters.delete(id);
        waiter.dispose();
        this.cancelHttpForCall(id);
        reject(new LxRuntimeError(code));
        if (this.stopped) return;
        try {
          this.channel.post({ type: 'cancel_call', id });
        } catch {
          // the worker will find its call ended by its own deadline
        }
      };
      const onAbort = () => end('cancelled');
      const timer = setTimeout(() => {
        end('timeout');
        // A call that got no answer may have a worker that stopped answering at all.
        if (!reload) this.checkLife(now() - waiter.deadline > LATE_TIMER_MS);
      }, ms);
      signal?.addEventListener('abort', onAbort);
      const waiter: Waiter = {
        dispose: () => {
          clearTimeout(timer);
          signal?.removeEventListener('abort', onAbort);
        },
        resolve,
        reject,
        deadline: now() + ms,
        allowBuiltinMessage: message.type === 'call_method' && message.method !== 'getMediaSource',
      };
      this.waiters.set(id, waiter);
      try {
        this.channel.post(message);
      } catch {
        this.waiters.delete(id);
        waiter.dispose();
        reject(new LxRuntimeError('invalid-request'));
      }
    });
  }

  private receive(data: unknown): void {
    if (this.stopped) return;
    const inbound = readInbound(data);
    if (!inbound) return;
    this.lastSign = now();
    switch (inbound.type) {
      case 'heartbeat':
        return;
      case 'reply':
        return this.settle(inbound.id, inbound.kind, inbound.message);
      case 'host_request':
        return void this.forwardHttp(inbound.reqId, inbound.id, inbound.payload);
      case 'cancel_host_request':
        return this.cancelHttp(inbound.reqId);
      case 'http_diagnostic':
        return this.diagnose({ event: 'http-failed', level: 'warn', failure: inbound.failure });
      case 'callback_diagnostic':
        return this.diagnose({
          event: 'callback-failed',
          level: 'warn',
          failure: { code: 'script-callback' },
        });
      case 'script_console':
        return this.diagnose({ event: 'script-console', level: inbound.level, failure: inbound.failure });
      case 'update_alert':
        return this.keepNotice(inbound.notice);
    }
  }

  private settle(id: string, kind: string, message: Record<string, unknown>): void {
    const waiter = this.waiters.get(id);
    if (!waiter) return;
    this.waiters.delete(id);
    waiter.dispose();
    this.cancelHttpForCall(id);
    if (kind.endsWith('_error')) {
      const failure = sanitizeLxFailure(message.failure) ?? { code: 'script-error' as const };
      const text = waiter.allowBuiltinMessage ? builtinErrorText(message.error) : undefined;
      let own: string | undefined;
      if (typeof message.scriptError === 'string' && message.scriptError.trim()) {
        own = message.scriptError.trim().slice(0, SCRIPT_ERROR_TEXT);
        this.diagnose({ event: 'script-error', level: 'warn', failure, message: own });
      }
      waiter.reject(new LxRuntimeError(failure, text, own));
    } else {
      waiter.resolve(message);
    }
  }

  private keepNotice(payload: unknown): void {
    if (this.notice) return;
    const notice = toUpdateNotice(payload);
    if (!notice) return;
    this.notice = notice;
    try {
      this.hooks.onUpdateAlert?.();
    } catch {
      // a failing listener must not stop the worker's traffic
    }
  }

  private answerHttp(
    reqId: string,
    reply: { result?: unknown; error?: LxFailure },
    transfer: ArrayBuffer[] = [],
  ): void {
    if (this.stopped) return;
    try {
      this.channel.post({ type: 'host_response', reqId, ...reply } as HostToWorker, transfer);
    } catch {
      // the worker's own timer ends the request
    }
  }

  private async forwardHttp(
    reqId: string,
    callId: string | undefined,
    payload: Record<string, unknown>,
  ): Promise<void> {
    if (this.requests.has(reqId)) return;
    const fail = (code: LxFailureCode) => this.answerHttp(reqId, { error: { code } });
    let budget = MAX_HTTP_BUDGET_MS;
    if (callId !== undefined) {
      const waiter = this.waiters.get(callId);
      if (!waiter) return fail('cancelled');
      budget = Math.min(MAX_HTTP_BUDGET_MS, Math.floor(waiter.deadline - now()));
    }
    if (budget <= 0) return fail('timeout');
    if (typeof payload.url !== 'string') return fail('invalid-request');
    if (this.requests.size >= MAX_FORWARDED) return fail('request-limit');
    if (!this.options.bridge.available()) return fail('worker-unavailable');
    let method: string;
    try {
      method = checkHttpMethod(payload.method);
    } catch {
      return fail('invalid-method');
    }
    const entry: Forwarded = { nativeId: `${this.requestScope}_${reqId}`, callId };
    this.requests.set(reqId, entry);
    const options: Record<string, unknown> = { method };
    for (const field of FORWARDED_FIELDS) if (payload[field] !== undefined) options[field] = payload[field];
    options.timeout = positiveLimit(payload.timeout, budget, Math.min(budget, DEFAULT_HTTP_TIMEOUT_MS));
    const { fetchBody } = this.options.bridge;
    try {
      // scriptRequest: the host holds these to public addresses unless the user allows more.
      // bodyApart: a large body comes as raw bytes that go on to the worker unread.
      const answer = await this.options.bridge.invoke('http_request', {
        url: this.options.rewriteUrl ? this.options.rewriteUrl(payload.url) : payload.url,
        requestId: entry.nativeId,
        options,
        scriptRequest: true,
        ...(fetchBody ? { bodyApart: true } : {}),
      });
      if (this.requests.get(reqId) !== entry || this.stopped) return;
      const result = await toAnswer(answer, fetchBody);
      if (this.requests.get(reqId) !== entry || this.stopped) return;
      if (!result) return this.answerHttp(reqId, { error: { code: 'invalid-response' } });
      this.answerHttp(reqId, { result }, result.data instanceof ArrayBuffer ? [result.data] : []);
    } catch (error) {
      if (this.requests.get(reqId) !== entry || this.stopped) return;
      this.answerHttp(reqId, { error: toLxFailure(error, 'network') });
    } finally {
      if (this.requests.get(reqId) === entry) this.requests.delete(reqId);
    }
  }

  private cancelHttp(reqId: string): void {
    const entry = this.requests.get(reqId);
    if (!entry) return;
    this.requests.delete(reqId);
    this.options.bridge.invoke('cancel_http_request', { requestId: entry.nativeId }).catch(() => undefined);
  }

  private cancelHttpForCall(callId: string): void {
    for (const [reqId, entry] of [...this.requests]) if (entry.callId === callId) this.cancelHttp(reqId);
  }

  private diagnose(record: WorkerDiagnostic): void {
    const at = now();
    if (at - this.diagnosticWindowStart >= DIAGNOSTIC_WINDOW_MS) {
      this.diagnosticWindowStart = at;
      this.diagnosticCount = 0;
    }
    if (this.diagnosticCount >= DIAGNOSTICS_PER_WINDOW) return;
    this.diagnosticCount++;
    try {
      this.hooks.onDiagnostic?.(record);
    } catch {
      // diagnostics are best effort
    }
  }
}

/**
 * The answer as the worker reads it: the body goes on as it came, a kept-apart one fetched as an
 * ArrayBuffer that the worker receives by transfer. Nothing here parses or copies a body.
 */
async function toAnswer(answer: unknown, fetchBody: HostBridge['fetchBody']): Promise<HostHttpAnswer | null> {
  if (typeof answer !== 'object' || answer === null) return null;
  const { statusCode, headers, body, bytes, bodyTicket, bodyPort, bodyKind } = answer as Record<
    string,
    unknown
  >;
  if (typeof statusCode !== 'number' || !Number.isInteger(statusCode)) return null;
  const head = { status: statusCode, headers: (headers ?? {}) as Record<string, string> };
  if (typeof bodyTicket === 'string' && fetchBody) {
    const data = await fetchBody(bodyTicket, typeof bodyPort === 'number' ? bodyPort : undefined);
    return { ...head, data, body: bodyKind === 'binary' ? 'bytes' : 'text' };
  }
  // A shell that cannot keep bodies apart sends bytes as a list of numbers.
  if (Array.isArray(bytes))
    return { ...head, data: Uint8Array.from(bytes as number[]).buffer, body: 'bytes' };
  return { ...head, data: typeof body === 'string' ? body : '', body: 'text' };
}
