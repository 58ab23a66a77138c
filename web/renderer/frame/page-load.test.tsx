import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runPageLoad } from './page-load';

// React only flushes updates made inside act() in tests.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function manual() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

describe('main window page load', () => {
  let host: HTMLDivElement;
  let target: EventTarget;
  const screen = () => host.querySelector('[data-startup]')?.getAttribute('data-startup') ?? host.textContent;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host = document.createElement('div');
    target = new EventTarget();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function start(bootstrap: () => Promise<void>) {
    const root = createRoot(host);
    let done!: Promise<void>;
    await act(async () => {
      done = runPageLoad({
        root,
        bootstrap,
        renderApp: () => <p>app</p>,
        target: target as Window,
      });
    });
    return { done };
  }

  it('shows the placeholder, then the time-out screen, then the application when start-up ends late', async () => {
    const gate = manual();
    const { done } = await start(() => gate.promise);
    expect(host.textContent).toBe('正在启动 UlvoPlayer…');
    await act(async () => vi.advanceTimersByTime(19_999));
    expect(screen()).toBe('placeholder');
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen()).toBe('timeout');
    expect(host.textContent).toContain('⏱️ 初始化超时 (Bootstrap Timeout)');
    expect(host.textContent).toContain('Error: bootstrap 在 20 秒内未完成');
    await act(async () => (gate.resolve(), await done));
    expect(host.textContent).toBe('app');
  });

  it('shows the error screen for a failure before the timer and never the time-out screen', async () => {
    const gate = manual();
    const { done } = await start(() => gate.promise);
    await act(async () => (gate.reject(new TypeError('config unreadable')), await done));
    expect(screen()).toBe('error');
    expect(host.textContent).toContain('TypeError: config unreadable');
    await act(async () => vi.advanceTimersByTime(30_000));
    expect(screen()).toBe('error');
  });

  it('lets window errors replace the screen only while start-up runs', async () => {
    const gate = manual();
    const { done } = await start(() => gate.promise);
    await act(async () => {
      const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
      rejection.reason = 'worker gone';
      target.dispatchEvent(rejection);
    });
    expect(screen()).toBe('error');
    expect(host.textContent).toContain('worker gone');
    await act(async () => (gate.resolve(), await done));
    await act(async () => {
      const error = new Event('error') as Event & { error: unknown };
      error.error = new Error('late');
      target.dispatchEvent(error);
    });
    expect(host.textContent).toBe('app');
  });
});
