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
