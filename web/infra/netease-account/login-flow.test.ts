import { afterEach, describe, expect, it, vi } from 'vitest';
import { NeteaseLoginFlow, type Invoke } from './login-flow';

function fakeHost(waits: boolean[], openError?: string) {
  const calls: string[] = [];
  const invoke = vi.fn(async (command: string) => {
    calls.push(command);
    if (command === 'netease_login_open' && openError) throw openError;
    if (command === 'netease_login_wait') return waits.shift() ?? false;
    return null;
  }) as unknown as Invoke;
  return { calls, invoke };
}

describe('NeteaseLoginFlow', () => {
  afterEach(() => vi.useRealTimers());

  it('ends connected once signed in and closes the window', async () => {
    const host = fakeHost([true]);
    const flow = new NeteaseLoginFlow(host.invoke, async () => true);
    await expect(flow.open()).resolves.toBe('connected');
    expect(host.calls).toEqual(['netease_login_open', 'netease_login_wait', 'netease_login_close']);
  });

  it('ends cancelled when the window is gone', async () => {
    const host = fakeHost([false]);
    const flow = new NeteaseLoginFlow(host.invoke, async () => true);
    await expect(flow.open()).resolves.toBe('cancelled');
    expect(host.calls.at(-1)).toBe('netease_login_close');
  });

  it('asks again after a pause while the account is not readable yet', async () => {
    vi.useFakeTimers();
    const host = fakeHost([true, true]);
    const answers = [false, true];
    const flow = new NeteaseLoginFlow(host.invoke, async () => answers.shift() ?? false);
    const outcome = flow.open();
    await vi.advanceTimersByTimeAsync(1500);
    await expect(outcome).resolves.toBe('connected');
    expect(host.calls.filter((call) => call === 'netease_login_wait')).toHaveLength(2);
  });

  it('joins the running flow and only brings the window forward', async () => {
    let release: (value: boolean) => void = () => undefined;
    const calls: string[] = [];
    const invoke = (async (command: string) => {
      calls.push(command);
      if (command === 'netease_login_wait') return new Promise<boolean>((resolve) => (release = resolve));
      return null;
    }) as unknown as Invoke;
    const flow = new NeteaseLoginFlow(invoke, async () => true);
    const first = flow.open();
    await Promise.resolve();
    const second = flow.open();
    expect(second).toBe(first);
    await vi.waitFor(() => expect(calls.filter((c) => c === 'netease_login_wait')).toHaveLength(1));
    release(true);
    await expect(first).resolves.toBe('connected');
    expect(calls.filter((c) => c === 'netease_login_open')).toHaveLength(2);
  });

  it('rejects when the window cannot open and sends nothing more', async () => {
    const host = fakeHost([], 'no display');
    const flow = new NeteaseLoginFlow(host.invoke, async () => true);
    await expect(flow.open()).rejects.toBe('no display');
    expect(host.calls).toEqual(['netease_login_open']);
  });
});
