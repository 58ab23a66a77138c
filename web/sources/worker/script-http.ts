// HTTP of a script and of the adapters: every request leaves the worker as a message to the
// worker host, which runs it through the host's HTTP bridge.
import {
  LxRuntimeError,
  checkHttpMethod,
  contentKind,
  positiveLimit,
  sanitizeLxFailure,
  toLxFailure,
  type LxFailure,
} from '../failure';
import { monotonicNow, type CallContext, type CallScope } from './call-scope';
import type { HttpPayload, HttpResult, WorkerToHost } from './protocol';

const MAX_BUDGET_MS = 30000;
const DEFAULT_TIMEOUT_MS = 15000;
const MAX_PENDING = 32;
const LOCAL_MARGIN_MS = 500;

interface Pending {
  call: CallContext | null;
  finish(result: HttpResult | null, failure: LxFailure | null): void;
  cancel(failure: LxFailure): void;
}

export interface StartedRequest {
  promise: Promise<HttpResult>;
  cancel(): void;
}

export type RequestFields = Omit<HttpPayload, 'url' | 'method' | 'timeout'> & { timeout?: unknown };

export class ScriptHttp {
  private counter = 0;
  private readonly pending = new Map<string, Pending>();

  constructor(
    private readonly scope: CallScope,
    private readonly post: (message: WorkerToHost) => void,
  ) {}

  request(method: unknown, url: string, fields: RequestFields, context = this.scope.context): StartedRequest {
    const reqId = `req_${++this.counter}`;
    let cancel: () => void = () => undefined;
    const promise = new Promise<HttpResult>((resolve, reject) => {
      const fail = (failure: LxFailure) => {
        this.record(context, failure);
        reject(new LxRuntimeError(failure));
      };
      let checked: string;
      try {
        checked = checkHttpMethod(method);
      } catch (error) {
        return fail(toLxFailure(error));
      }
      if (context?.cancelled) return fail({ code: 'cancelled' });
      const budget = context
        ? Math.min(MAX_BUDGET_MS, Math.floor(context.deadline - monotonicNow()))
        : MAX_BUDGET_MS;
      if (budget <= 0) return fail({ code: 'timeout' });
      if (this.pending.size >= MAX_PENDING) return fail({ code: 'request-limit' });
      const timeout = positiveLimit(fields.timeout, budget, Math.min(budget, DEFAULT_TIMEOUT_MS));

      let done = false;
      const timer = setTimeout(() => entry.cancel({ code: 'timeout' }), timeout + LOCAL_MARGIN_MS);
      const entry: Pending = {
        call: context,
        finish: (result, failure) => {
          if (done) return;
          done = true;
          clearTimeout(timer);
          this.pending.delete(reqId);
          if (failure || !result) {
            fail(failure ?? { code: 'network' });
            return;
          }
          const content = contentKind(result.headers, result.data);
          if (result.status >= 400)
            this.record(context, { code: 'http-status', status: result.status, content });
          else if (content === 'html')
            this.record(context, { code: 'invalid-response', status: result.status, content });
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
      try {
        this.post({ type: 'host_request', reqId, id: context?.id, payload });
      } catch {
        entry.finish(null, { code: 'invalid-request' });
      }
    });
    return { promise, cancel: () => cancel() };
  }

  /** A reply from the host; one for a request that is no longer pending changes nothing. */
  answer(reqId: unknown, result: unknown, error: unknown): void {
    const entry = typeof reqId === 'string' ? this.pending.get(reqId) : undefined;
    if (!entry) return;
    if (error !== undefined || !isResult(result)) {
      entry.finish(null, sanitizeLxFailure(error) ?? toLxFailure(error, 'network'));
      return;
    }
    entry.finish(result, null);
  }

  cancelForCall(call: CallContext): void {
    for (const entry of [...this.pending.values()])
      if (entry.call === call) entry.cancel({ code: 'cancelled' });
  }

  private record(context: CallContext | null, failure: LxFailure): void {
    if (failure.code === 'cancelled') return;
    if (context) context.httpFailure = failure;
    this.post({ type: 'http_diagnostic', id: context?.id, failure });
  }
}

function isResult(value: unknown): value is HttpResult {
  if (typeof value !== 'object' || value === null) return false;
  const { status, headers } = value as { status?: unknown; headers?: unknown };
  return (
    typeof status === 'number' &&
    Number.isInteger(status) &&
    (headers === undefined || typeof headers === 'object')
  );
}
