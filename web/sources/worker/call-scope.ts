// Which call, and which request handler of it, the code running right now belongs to. The
// worker runs many calls interleaved at their waits; the current one is a single slot swapped
// around synchronous code, and callbacks carry theirs along.
import { LxRuntimeError, type LxFailure } from '../failure';

export interface CallContext {
  readonly id: string;
  readonly deadline: number;
  /** Set when the call ends or is cancelled: its requests and timers stop mattering. */
  cancelled: boolean;
  /** Set only by a cancellation, which silences the call's late callbacks too. */
  aborted: boolean;
  httpFailure: LxFailure | null;
  /** The abort of the request handler this call is running, while it runs. */
  handlerAbort?: HandlerAbort | null;
}

/** The race a handler run loses as soon as one of its callbacks fails. */
export class HandlerAbort {
  private settled = false;
  private rejectRun: ((error: unknown) => void) | null = null;
  readonly lost: Promise<never>;

  constructor() {
    this.lost = new Promise<never>((_, reject) => {
      this.rejectRun = reject;
    });
    this.lost.catch(() => undefined);
  }

  get live(): boolean {
    return !this.settled;
  }

  fire(): void {
    if (this.settled) return;
    this.settled = true;
    this.rejectRun?.(new LxRuntimeError('script-callback'));
  }

  settle(): void {
    this.settled = true;
  }
}

export class CallScope {
  context: CallContext | null = null;
  abort: HandlerAbort | null = null;
  /** The calls in flight, in the order they started. */
  readonly running = new Set<CallContext>();
  /** Set while a script is being loaded: its requests then belong to the loading, not to a call. */
  loading = false;

  /**
   * The calls that code running now belongs to. The current slot is lost at a script's first
   * await, and nothing in the language carries it further; so code that runs outside any call's
   * synchronous part belongs to every call in flight, which is the right one whenever only one is.
   */
  owners(): CallContext[] {
    if (this.context) return [this.context];
    return [...this.running].filter((call) => !call.cancelled);
  }

  /** The one call code belongs to, when that can be told. */
  owner(): CallContext | null {
    const owners = this.owners();
    return owners.length === 1 ? owners[0] : null;
  }

  /** The abort of the handler run that code belongs to, for callbacks created after a wait. */
  currentAbort(): HandlerAbort | null {
    return this.abort ?? this.owner()?.handlerAbort ?? null;
  }

  run<T>(context: CallContext | null, abort: HandlerAbort | null, body: () => T): T {
    const saved = [this.context, this.abort] as const;
    this.context = context;
    this.abort = abort;
    try {
      return body();
    } finally {
      [this.context, this.abort] = saved;
    }
  }
}

export function monotonicNow(): number {
  return performance.now();
}
