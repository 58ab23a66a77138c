// HTTP of a script and of the adapters: every request leaves the worker as a message to the
// worker host, which runs it through the host's HTTP bridge.
import {
  LxRuntimeError,
  checkHttpMethod,
  contentKind,
  positiveLimit,
  sanitizeLxFailure,
  toLxFailure,
  type LxContentKind,
  type LxFailure,
} from '../failure';
import { monotonicNow, type CallContext, type CallScope } from './call-scope';
import type { HostHttpAnswer, HttpPayload, HttpResult, WorkerToHost } from './protocol';

const MAX_BUDGET_MS = 30000;
const DEFAULT_TIMEOUT_MS = 15000;
const MAX_PENDING = 32;
const LOCAL_MARGIN_MS = 500;

interface Pending {
  /** The calls it belongs to that are still running; it is cancelled when the last one ends. */
  calls: CallContext[];
  /** What the caller asked the body to be read as. */
  responseType: unknown;
  finish(result: HttpResult | null, failure: LxFailure | null): void;
  cancel(failure: LxFailure): void;
}

export interface StartedRequest {
  promise: Promise<HttpResult>;
  cancel(): void;
  /** The one call the request belongs to, when it belongs to exactly one. */
  owner: CallContext | null;
}

export type RequestFields = Omit<HttpPayload, 'url' | 'method' | 'timeout'> & { timeout?: unknown };

/**
 * A request started while no call is in flight and no script is loading is left over from a call
 * that has ended: it gets this long before it is cut.
 */
export const ORPHAN_GRACE_MS = 3000;

export class ScriptHttp {
  private counter = 0;
  private readonly pending = new Map<string, Pending>();

  constructor(
    private readonly scope: CallScope,
    private readonly post: (message: WorkerToHost) => void,
  ) {}

  /**
   * Starts a request. Without a context it belongs to the calls the running code belongs to;
   * null means no call on purpose.
   */
  request(
    method: unknown,
    url: string,
    fields: RequestFields,
    context?: CallContext | null,
    jsonText = false,
  ): StartedRequest {
    const reqId = `req_${++this.counter}`;
    const calls = context === undefined ? this.scope.owners() : context ? [context] : [];
    const orphan = context === undefined && calls.length === 0 && !this.scope.loading;
    let cancel: () => void = () => undefined;
    const promise = new Promise<HttpResult>((resolve, reject) => {
      const fail = (failure: LxFailure) => {
        this.record(calls, failure);
        reject(new LxRuntimeError(failure));
      };
      let checked: string;
      try {
        checked = checkHttpMethod(method);
      } catch (error) {
        return fail(toLxFailure(error));
      }
      if (calls.length > 0 && calls.every((call) => call.cancelled)) return fail({ code: 'cancelled' });
      const budget = budgetFor(calls, orphan);
      if (budget <= 0) return fail({ code: 'timeout' });
      if (this.pending.size >= MAX_PENDING) return fail({ code: 'request-limit' });
      const timeout = positiveLimit(fields.timeout, budget, Math.min(budget, DEFAULT_TIMEOUT_MS));

      let done = false;
      const timer = setTimeout(() => entry.cancel({ code: 'timeout' }), timeout + LOCAL_MARGIN_MS);
      const entry: Pending = {
        calls: [...calls],
        responseType: fields.responseType,
        finish: (result, failure) => {
          if (done) return;
          done = true;
          clearTimeout(timer);
          this.pending.delete(reqId);
          if (failure || !result) {
            fail(failure ?? { code: 'network' });
            return;
          }
          // Whether a text holds JSON matters only for a failed status: a large answer that came
          // right is not parsed one time more just to be classified.
          const kind = contentKind(result.headers, result.data);
          if (result.status >= 400)
            this.record(calls, {
              code: 'http-status',
              status: result.status,
              content: jsonText ? textKind(result, kind) : kind,
            });
          else if (kind === 'html')
            this.record(calls, { code: 'invalid-response', status: result.status, content: kind });
          resolve(result);
        },
        cancel: (failure) => {
          if (done) return;
          entry.finish(null, failure);
          this.post({ type: 'cancel_host_request', reqId });
        },
      };
      this.pending.set(reqId, entry);
      cancel = () => entry.cancel({ code: 'cancelled' });
      const payload: HttpPayload = { ...fields, url, method: checked, timeout };
      // The host ties a request to one call only; one shared by several ends here, with the last.
      const id = calls.length === 1 ? calls[0].id : undefined;
      try {
        this.post({ type: 'host_request', reqId, id, payload });
      } catch {
        entry.finish(null, { code: 'invalid-request' });
      }
    });
    return { promise, cancel: () => cancel(), owner: calls.length === 1 ? calls[0] : null };
  }

  /** A reply from the host; one for a request that is no longer pending changes nothing. */
  answer(reqId: unknown, result: unknown, error: unknown): void {
    const entry = typeof reqId === 'string' ? this.pending.get(reqId) : undefined;
    if (!entry) return;
    if (error !== undefined || !isResult(result)) {
      entry.finish(null, sanitizeLxFailure(error) ?? toLxFailure(error, 'network'));
      return;
    }
    entry.finish(readAnswer(result, entry.responseType), null);
  }

  cancelForCall(call: CallContext): void {
    for (const entry of [...this.pending.values()]) {
      if (!entry.calls.includes(call)) continue;
      entry.calls = entry.calls.filter((other) => other !== call && !other.cancelled);
      if (entry.calls.length === 0) entry.cancel({ code: 'cancelled' });
    }
  }

  private record(calls: CallContext[], failure: LxFailure): void {
    if (failure.code === 'cancelled') return;
    for (const call of calls) if (!call.cancelled) call.httpFailure = failure;
    this.post({ type: 'http_diagnostic', id: calls.length === 1 ? calls[0].id : undefined, failure });
  }
}

/** The body as its request asked for it: bytes, text, or the JSON the text holds. */
function readAnswer(answer: HostHttpAnswer, responseType: unknown): HttpResult {
  const { body, ...result } = answer;
  if (body === 'bytes') return { ...result, data: toBytes(answer.data) };
  if (body !== 'text') return result;
  const text = toText(answer.data);
  return { ...result, data: responseType === 'text' ? text : parseJsonOrText(text) };
}

function toBytes(data: unknown): Uint8Array {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new TextEncoder().encode(typeof data === 'string' ? data : '');
}

function toText(data: unknown): string {
  if (typeof data === 'string') return data;
  if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return new TextDecoder().decode(data);
  return '';
}

function parseJsonOrText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

// A body asked for as text though the caller reads JSON counts as the JSON it holds.
function textKind(result: HttpResult, kind: LxContentKind): LxContentKind {
  if (kind !== 'text' || typeof result.data !== 'string') return kind;
  try {
    JSON.parse(result.data);
    return 'json';
  } catch {
    return kind;
  }
}

function budgetFor(calls: CallContext[], orphan: boolean): number {
  if (orphan) return ORPHAN_GRACE_MS;
  if (calls.length === 0) return MAX_BUDGET_MS;
  const left = Math.max(...calls.map((call) => call.deadline - monotonicNow()));
  return Math.min(MAX_BUDGET_MS, Math.floor(left));
}

function isResult(value: unknown): value is HostHttpAnswer {
  if (typeof value !== 'object' || value === null) return false;
  const { status, headers } = value as { status?: unknown; headers?: unknown };
  return (
    typeof status === 'number' &&
    Number.isInteger(status) &&
    (headers === undefined || typeof headers === 'object')
  );
}
