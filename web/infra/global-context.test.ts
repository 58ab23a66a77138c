import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UlvoShell } from './shell';

async function load() {
  vi.resetModules();
  return import('./global-context');
}

function shellAnswering(invoke: UlvoShell['invoke']): UlvoShell {
  return {
    invoke,
    listen: vi.fn(async () => async () => {}),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => path,
    label: 'main',
  };
}

const hostContext = {
  appVersion: '1.0.74',
  appPath: {
    defaultDownloadPath: '/home/u/Downloads',
    temp: '/tmp',
    userData: '/home/u/.local/share/UlvoPlayer',
    res: '',
  },
  platform: 'linux',
  wayland: true,
  isWin10OrAbove: false,
};

function settled(promise: Promise<unknown>) {
  let done = false;
  void promise.then(() => (done = true));
  return () => done;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('defaults', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'win32', true],
    ['Mozilla/5.0 (WINDOWS NT 6.1)', 'win32', true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'darwin', false],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux', false],
  ])('user agent %s gives platform %s', async (agent, platform, win10) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    const { globalContext } = await load();
    expect(globalContext).toEqual({
      appVersion: '1.0.20',
      appPath: { defaultDownloadPath: '', temp: '', userData: '', res: '' },
      platform,
      wayland: false,
      isWin10OrAbove: win10,
    });
  });

  it('is the same object on the window and as a bare global', async () => {
    const module = await load();
    expect(window.globalContext).toBe(module.globalContext);
    expect((globalThis as unknown as { globalContext: unknown }).globalContext).toBe(module.globalContext);
  });
});

describe('initGlobalContext', () => {
  it('outside the shell keeps the defaults and is ready at once', async () => {
    const module = await load();
    const ready = settled(module.whenGlobalContextReady());
    await module.initGlobalContext();
    await Promise.resolve();
    expect(ready()).toBe(true);
    expect(module.globalContext.appVersion).toBe('1.0.20');
  });

  it('takes the host reply, replacing the whole appPath record', async () => {
    window.__ULVO_SHELL__ = shellAnswering(vi.fn(async () => hostContext));
    const module = await load();
    await module.initGlobalContext();
    expect(module.globalContext).toEqual(hostContext);
    expect(window.globalContext).toBe(module.globalContext);
    await expect(module.whenGlobalContextReady()).resolves.toBeUndefined();
  });

  it('is ready after a failed call with the defaults', async () => {
    window.__ULVO_SHELL__ = shellAnswering(vi.fn(async () => Promise.reject('boom')));
    const module = await load();
    await module.initGlobalContext();
    await expect(module.whenGlobalContextReady()).resolves.toBeUndefined();
    expect(module.globalContext.appPath.userData).toBe('');
  });

  it('a reply slower than 3 s: ready with defaults first, filled in place later', async () => {
    let answer: (value: unknown) => void = () => {};
    window.__ULVO_SHELL__ = shellAnswering(vi.fn(() => new Promise((resolve) => (answer = resolve))));
    const module = await load();
    const started = module.initGlobalContext();
    const ready = settled(module.whenGlobalContextReady());

    await vi.advanceTimersByTimeAsync(2999);
    expect(ready()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ready()).toBe(true);
    const seenAtThreeSeconds = module.globalContext;
    expect(seenAtThreeSeconds.appPath.userData).toBe('');

    answer(hostContext);
    await started;
    expect(seenAtThreeSeconds.appPath.userData).toBe(hostContext.appPath.userData);
    expect(module.globalContext.appVersion).toBe('1.0.74');
  });

  it('a store loading after readiness gave up waits for the reply and reads the real folder', async () => {
    let answer: (value: unknown) => void = () => {};
    const document = `${hostContext.appPath.userData}/doc.json`;
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'global_context_get') return new Promise((resolve) => (answer = resolve));
      if (name === 'fs_read_file' && args?.path === document) return '{"sheets":["kept"]}';
      throw `no ${name} for ${String(args?.path)}`;
    });
    window.__ULVO_SHELL__ = shellAnswering(invoke as UlvoShell['invoke']);
    const module = await load();
    const { JsonFileStore, userDataPath } = await import('./storage');
    const started = module.initGlobalContext();
    await vi.advanceTimersByTimeAsync(3000);

    const store = new JsonFileStore(
      () => userDataPath('doc.json'),
      () => ({ sheets: [] as string[] }),
    );
    const loading = store.load();
    let outcome = 'pending';
    loading.then(
      () => (outcome = 'loaded'),
      (error: unknown) => (outcome = String(error)),
    );
    await vi.advanceTimersByTimeAsync(1000);
    expect(outcome).toBe('pending');

    answer(hostContext);
    await started;
    await expect(loading).resolves.toEqual({ sheets: ['kept'] });
  });
});
