import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UlvoShell } from './shell';

async function loadBridge() {
  vi.resetModules();
  return import('./bridge');
}

function fakeShell(overrides: Partial<UlvoShell> = {}): UlvoShell {
  return {
    invoke: vi.fn(async () => 'reply'),
    listen: vi.fn(async () => async () => {}),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => 'asset://localhost/' + encodeURIComponent(path),
    label: 'lyric',
    ...overrides,
  };
}

afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
});

describe('outside the desktop shell', () => {
  it('resolves invoke with null and warns once per call', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = await loadBridge();
    await expect(bridge.invoke('get_cache_size')).resolves.toBeNull();
    await expect(bridge.invoke('exit_app', { a: 1 })).resolves.toBeNull();
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenLastCalledWith('[TauriBridge] Environment is not Tauri, skip invoke: exit_app', {
      a: 1,
    });
  });

  it('labels the window "main" and gives listeners that never fire', async () => {
    const bridge = await loadBridge();
    expect(bridge.getCurrentWindowLabel()).toBe('main');
    const unlisten = await bridge.listen('x', () => {
      throw new Error('must not be called');
    });
    await expect(unlisten()).resolves.toBeUndefined();
    await expect(bridge.emit('x', 1)).resolves.toBeUndefined();
  });
});

describe('inside the desktop shell', () => {
  it('passes host errors through as the plain rejection text', async () => {
    window.__ULVO_SHELL__ = fakeShell({ invoke: vi.fn(async () => Promise.reject('Command x not found')) });
    const bridge = await loadBridge();
    await expect(bridge.invoke('x')).rejects.toBe('Command x not found');
  });

  it('reads the label once at load', async () => {
    window.__ULVO_SHELL__ = fakeShell();
    const bridge = await loadBridge();
    expect(bridge.getCurrentWindowLabel()).toBe('lyric');
  });

  it('reports a failed registration and hands back a harmless unlisten', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__ULVO_SHELL__ = fakeShell({ listen: vi.fn(async () => Promise.reject(new Error('no channel'))) });
    const bridge = await loadBridge();
    const unlisten = await bridge.listen('tick', () => {});
    await unlisten();
    expect(error).toHaveBeenCalledWith('[TauriBridge] Failed to listen event tick:', expect.any(Error));
  });

  it('swallows emit failures after reporting them', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__ULVO_SHELL__ = fakeShell({ emit: vi.fn(async () => Promise.reject('gone')) });
    const bridge = await loadBridge();
    await expect(bridge.emit('tick', { n: 1 })).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('[TauriBridge] Failed to emit event tick:', 'gone');
  });
});
