// An operation the user may give up on (a restore whose download hangs, a sync stuck on a slow
// server). Cancelling asks the host to end the exchanges it named and stops waiting for them at
// once, so the operation ends even before the host answers.
export const CANCELLED = 'cancelled';

let nextRequest = 0;
// The host keeps a cancel that names no running request for a while, for a request that has not
// reached it yet: ids that start again after a reload must not meet such a cancel.
const PAGE_MARK = Math.random().toString(36).slice(2, 10);

export class Cancellation {
  private done = false;
  private readonly requests = new Set<string>();
  private readonly stops = new Set<() => void>();
  private readonly controller = new AbortController();

  constructor(private readonly endRequest: (requestId: string) => void) {}

  /** Aborted on cancel: for work that looks in on it between its steps. */
  get signal(): AbortSignal {
    return this.controller.signal;
  }

  get cancelled(): boolean {
    return this.done;
  }

  cancel(): void {
    if (this.done) return;
    this.done = true;
    this.controller.abort();
    for (const id of this.requests) this.endRequest(id);
    for (const stop of this.stops) stop();
  }

  throwIfCancelled(): void {
    if (this.done) throw new Error(CANCELLED);
  }

  /** Runs `work` with a fresh request id for the host; rejects with CANCELLED once cancelled. */
  async run<T>(work: (requestId: string) => Promise<T>): Promise<T> {
    this.throwIfCancelled();
    const id = `webdav-${PAGE_MARK}-${++nextRequest}`;
    let stop = () => {};
    const stopped = new Promise<never>((_, reject) => {
      stop = () => reject(new Error(CANCELLED));
    });
    this.requests.add(id);
    this.stops.add(stop);
    try {
      return await Promise.race([work(id), stopped]);
    } finally {
      this.requests.delete(id);
      this.stops.delete(stop);
    }
  }
}
