// The sign-in flow against the host's login window: open it, wait until the service's sign-in
// cookie appears or the window goes, and close it once signed in.

import type { Invoke } from './api';

export type { Invoke };

export type LoginOutcome = 'connected' | 'cancelled';

export const PROFILE_RETRY_MS = 1500;

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function waitForSignIn(invoke: Invoke, isConnected: () => Promise<boolean>): Promise<LoginOutcome> {
  while (await invoke<boolean>('netease_login_wait')) {
    if (await isConnected()) return 'connected';
    await delay(PROFILE_RETRY_MS);
  }
  return 'cancelled';
}

/** One flow at a time; a second start brings the window to the front and joins the running flow. */
export class NeteaseLoginFlow {
  private running: Promise<LoginOutcome> | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly isConnected: () => Promise<boolean>,
  ) {}

  open(): Promise<LoginOutcome> {
    if (this.running) {
      this.invoke('netease_login_open').catch(() => undefined);
      return this.running;
    }
    const flow = this.run().finally(() => {
      this.running = null;
    });
    this.running = flow;
    return flow;
  }

  private async run(): Promise<LoginOutcome> {
    await this.invoke('netease_login_open');
    try {
      return await waitForSignIn(this.invoke, this.isConnected);
    } finally {
      await this.invoke('netease_login_close').catch(() => undefined);
    }
  }
}
