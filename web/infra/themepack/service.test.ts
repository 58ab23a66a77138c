import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UlvoShell } from '../shell';
import type { ThemePack, ThemePackService } from './types';

const ROOT = '/home/u/.local/share/UlvoPlayer';
const PACKS = ROOT + '/ulvo-player-themepacks';

// An installed pack's files, served by the fake host's fs_read_file.
let files: Record<string, string>;
let emitted: string[];
let listeners: Map<string, (payload: unknown) => void>;

function installShell(): ReturnType<typeof vi.fn> {
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'global_context_get') return { appPath: { userData: ROOT, res: '/opt/ulvo', temp: '/tmp' } };
    const path = String(args.path ?? '');
    if (name === 'fs_read_file') {
      if (!(path in files)) throw 'No such file or directory';
      if (typeof args.maxBytes === 'number' && files[path].length > args.maxBytes)
        throw `file too large (over ${args.maxBytes} bytes)`;
      return args.encoding ? files[path] : Array.from(new TextEncoder().encode(files[path]));
    }
    if (name === 'fs_write_file') {
      files[path] = String(args.content);
      return null;
    }
    if (name === 'fs_rename') {
      const [src, dest] = [String(args.src), String(args.dest)];
      for (const key of Object.keys(files).filter((key) => key.startsWith(src + '/'))) {
        files[dest + key.slice(src.length)] = files[key];
        delete files[key];
      }
      return null;
    }
    if (name === 'themepack_install_archive') return { path: PACKS + '/' + String(args.path).slice(1) };
    if (name === 'fs_read_dir')
      return [...new Set(Object.keys(files).map((p) => p.slice(PACKS.length + 1).split('/')[0]))];
    return null;
  });
  window.__ULVO_SHELL__ = {
    invoke: invoke as UlvoShell['invoke'],
    listen: vi.fn(async (event: string, callback: (payload: unknown) => void) => {
      listeners.set(event, callback);
      return async () => {};
    }),
    emit: vi.fn(async (event: string) => {
      emitted.push(event);
    }),
    convertFileSrc: (path: string) => path,
    label: 'main',
  };
  return invoke;
}

async function load() {
  vi.resetModules();
  const globalContext = await import('../global-context');
  await globalContext.initGlobalContext();
  const module = await import('./service');
  return { service: module.createThemePackService() as ThemePackService, module };
}

const style = () => document.getElementById('themepack-style')?.textContent ?? null;

beforeEach(() => {
  files = {
    [PACKS + '/abc/config.json']: JSON.stringify({
      name: '测试',
      preview: '@/missing.png',
      thumb: '@/t.svg',
    }),
    [PACKS + '/abc/index.css']: ':root { --color-bg-base: rgb(1, 2, 3); } a { background: url(@/t.svg) }',
    [PACKS + '/abc/t.svg']: '<svg/>',
  };
  emitted = [];
  listeners = new Map();
  localStorage.clear();
  document.head.innerHTML = '';
});

afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
});

describe('theme pack service', () => {
  it('lists the built-in packs, then the installed ones with their pictures resolved', async () => {
    installShell();
    const { service } = await load();
    const packs = await service.loadAllThemePacks();
    expect(packs.map((pack) => [pack.name, pack.builtin, pack.path])).toEqual([
      ['浅色', true, 'builtin-theme://light'],
      ['纯黑', true, 'builtin-theme://pure-black'],
      ['测试', false, PACKS + '/abc'],
    ]);
    expect(packs[0].preview).toBe('#F8F9FA');
    const installed = packs[2];
    expect(installed.preview).toBeUndefined();
    expect(installed.thumb).toBe('data:image/svg+xml;base64,' + btoa('<svg/>'));
  });

  it('shows no picture for a file over the picture limit, and reads one named twice once', async () => {
    const invoke = installShell();
    const { MAX_PACK_PICTURE_BYTES } = await import('./pack-source');
    files[PACKS + '/abc/config.json'] = JSON.stringify({
      name: '大图',
      preview: '@/big.png',
      thumb: '@/big.png',
    });
    files[PACKS + '/abc/big.png'] = 'x'.repeat(MAX_PACK_PICTURE_BYTES + 1);
    files[PACKS + '/def/config.json'] = JSON.stringify({
      name: '小图',
      preview: '@/p.png',
      thumb: '@/p.png',
    });
    files[PACKS + '/def/p.png'] = 'png';
    const { service } = await load();
    const packs = await service.loadAllThemePacks();
    const byName = (name: string) => packs.find((pack) => pack.name === name);
    expect(byName('大图')).toMatchObject({ path: PACKS + '/abc' });
    expect(byName('大图')?.preview).toBeUndefined();
    expect(byName('大图')?.thumb).toBeUndefined();
    expect(byName('小图')).toMatchObject({
      preview: 'data:image/png;base64,cG5n',
      thumb: 'data:image/png;base64,cG5n',
    });
    const reads = (path: string) =>
      invoke.mock.calls.filter(([name, args]) => name === 'fs_read_file' && args?.path === path);
    expect(reads(PACKS + '/abc/big.png').every(([, args]) => args?.maxBytes === MAX_PACK_PICTURE_BYTES)).toBe(
      true,
    );
    expect(reads(PACKS + '/def/p.png')).toHaveLength(1);
  });

  it('lists the installed packs when the host gives its folders after readiness gave up', async () => {
    vi.useFakeTimers();
    const invoke = installShell();
    const answer = invoke.getMockImplementation() as (
      name: string,
      args?: Record<string, unknown>,
    ) => Promise<unknown>;
    let release: () => void = () => {};
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'global_context_get') await new Promise<void>((resolve) => (release = resolve));
      return answer(name, args);
    });
    try {
      vi.resetModules();
      const globalContext = await import('../global-context');
      const started = globalContext.initGlobalContext();
      const service = (await import('./service')).createThemePackService();
      await vi.advanceTimersByTimeAsync(3000);
      const listing = service.loadAllThemePacks();
      await vi.advanceTimersByTimeAsync(1000);
      release();
      await started;
      expect((await listing).map((pack) => pack.name)).toEqual(['浅色', '纯黑', '测试']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('selecting applies the CSS with inlined assets, keeps the selection and tells every window', async () => {
    installShell();
    const { service } = await load();
    const pack = (await service.loadAllThemePacks())[2];
    await service.selectTheme(pack);
    expect(style()).toContain('--color-bg-base: rgb(1, 2, 3)');
    expect(style()).toContain('url(data:image/svg+xml;base64,');
    expect(JSON.parse(localStorage.getItem('themepack-selection')!)).toEqual({
      path: pack.path,
      hash: pack.hash,
    });
    expect(JSON.parse(localStorage.getItem('themepack-cache')!)).toMatchObject({
      path: pack.path,
      hasIframe: false,
    });
    expect(emitted).toEqual(['themepack-theme-switched']);

    await service.selectTheme(null);
    expect(style()).toBeNull();
    expect(localStorage.getItem('themepack-selection')).toBeNull();
    expect(localStorage.getItem('themepack-cache')).toBeNull();
  });

  it('a window that cannot be told of the switch does not undo the choice', async () => {
    installShell();
    window.__ULVO_SHELL__!.emit = vi.fn(async () => Promise.reject('emit failed'));
    const { service } = await load();
    const pack = (await service.loadAllThemePacks())[2];
    await expect(service.selectTheme(pack)).resolves.toBeUndefined();
    expect(style()).toContain('--color-bg-base: rgb(1, 2, 3)');
    expect(JSON.parse(localStorage.getItem('themepack-selection')!)).toMatchObject({ path: pack.path });
    await expect(service.selectTheme(null)).resolves.toBeUndefined();
    expect(style()).toBeNull();
  });

  it.each([
    ['outside the packs folder', '/home/u/evil'],
    ['climbing out of it', PACKS + '/../../evil'],
    ['the packs folder itself', PACKS],
  ])('refuses to select or remove a pack %s', async (_what, path) => {
    const invoke = installShell();
    const { service } = await load();
    const pack: ThemePack = { name: 'x', path, hash: 'h', builtin: false };
    await expect(service.selectTheme(pack)).rejects.toThrow('Invalid theme pack path');
    await expect(service.uninstallThemePack(pack)).rejects.toThrow('Invalid theme pack path');
    expect(invoke).not.toHaveBeenCalledWith('fs_remove', expect.anything());
  });

  it('never removes an internal pack', async () => {
    installShell();
    const { service } = await load();
    const pack: ThemePack = { name: '浅色', path: 'builtin-theme://light', hash: 'h', builtin: true };
    await expect(service.uninstallThemePack(pack)).rejects.toThrow('Cannot uninstall builtin theme');
  });

  it('keeps the selection when the CSS no longer fits, and a window loads the pack itself', async () => {
    installShell();
    const { service, module } = await load();
    const pack = (await service.loadAllThemePacks())[0];
    const setItem = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, 'setItem').mockImplementation((key, value) => {
      if (key === 'themepack-cache') throw new DOMException('full', 'QuotaExceededError');
      setItem(key, value);
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await service.selectTheme(pack);
    expect(localStorage.getItem('themepack-cache')).toBeNull();

    document.head.innerHTML = '';
    module.applyThemeAtLoad();
    await vi.waitFor(() => expect(style()).toContain('--color-bg-base: rgb(248, 249, 250)'), {
      timeout: 30_000,
    });
    // A switch in another window to the default look removes it here too.
    localStorage.clear();
    listeners.get('themepack-theme-switched')?.(null);
    expect(style()).toBeNull();
  });

  it('a pack that changed on disk is applied anew at start-up; a vanished one falls back to the default', async () => {
    installShell();
    const { service } = await load();
    const pack = (await service.loadAllThemePacks())[2];
    await service.selectTheme(pack);
    files[PACKS + '/abc/config.json'] = JSON.stringify({ name: '测试 2' });
    files[PACKS + '/abc/index.css'] = ':root { --color-bg-base: rgb(9, 9, 9); }';
    const changed = await service.initCurrentTheme();
    expect(changed?.name).toBe('测试 2');
    expect(style()).toBe(':root { --color-bg-base: rgb(9, 9, 9); }');

    files = {};
    await expect(service.initCurrentTheme()).resolves.toBeNull();
    expect(style()).toBeNull();
    expect(localStorage.getItem('themepack-selection')).toBeNull();
  });

  it('at start-up the selection the settings file keeps wins over the web view storage', async () => {
    installShell();
    const { service } = await load();
    const [, light, stored] = await service.loadAllThemePacks();
    await service.selectTheme(light);
    // The storage kept the older choice; the settings file holds the newer one.
    const applied = await service.initCurrentTheme({ path: stored.path, hash: stored.hash });
    expect(applied?.path).toBe(stored.path);
    expect(localStorage.getItem('themepack-selection')).toBe(
      JSON.stringify({ path: stored.path, hash: stored.hash }),
    );

    await expect(service.initCurrentTheme(null)).resolves.toBeNull();
    expect(style()).toBeNull();
    expect(localStorage.getItem('themepack-selection')).toBeNull();
  });

  it('removes a new folder whose descriptor has no name and answers null', async () => {
    files[PACKS + '/nameless/config.json'] = JSON.stringify({ author: 'x' });
    const invoke = installShell();
    const { service } = await load();
    await expect(service.installThemePack('/nameless')).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith('fs_remove', { path: PACKS + '/nameless' });
    await expect(service.installThemePack('/abc')).resolves.toMatchObject({
      name: '测试',
      path: PACKS + '/abc',
    });
  });

  it('fetches store archives over https only and hands the listed digest to the host', async () => {
    installShell();
    const body = vi.fn(async () => ({ path: PACKS + '/abc' }));
    window.__ULVO_SHELL__!.invokeWithBody = body;
    const { service } = await load();
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([80, 75])));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(service.installRemoteThemePack('http://store.test/a.zip', 'ab')).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
    expect(body).not.toHaveBeenCalled();

    await expect(service.installRemoteThemePack('https://store.test/a.zip', 'ab')).resolves.toMatchObject({
      name: '测试',
    });
    expect(body).toHaveBeenCalledWith('themepack_install_download', { sha256: 'ab' }, [
      new Uint8Array([80, 75]),
    ]);

    // An entry that lists no digest is refused before anything is fetched.
    fetch.mockClear();
    body.mockClear();
    for (const digest of [undefined, '', '  ']) {
      await expect(service.installRemoteThemePack('https://store.test/a.zip', digest)).resolves.toBeNull();
    }
    expect(fetch).not.toHaveBeenCalled();
    expect(body).not.toHaveBeenCalled();
  });

  it('writes a curated pack under a hidden name and lists it only once it is renamed whole', async () => {
    const invoke = installShell();
    const { service } = await load();
    const pack = await service.installThemePackFromDirectory('/opt/ulvo/theme-store/curated/paper-light');
    expect(pack).toMatchObject({ name: '柔雾白昼' });
    const writes = invoke.mock.calls.filter(([name]) => name === 'fs_write_file');
    expect(writes.length).toBeGreaterThan(0);
    for (const [, args] of writes) {
      expect(String((args as { path: string }).path)).toMatch(
        /\/ulvo-player-themepacks\/\.install-page-[^/]+\//,
      );
    }
    expect(pack!.path).toMatch(/\/ulvo-player-themepacks\/[^./][^/]*$/);
    expect(Object.keys(files).some((key) => key.includes('/.install-'))).toBe(false);
    expect((await service.loadAllThemePacks()).map((entry) => entry.name)).toContain('柔雾白昼');
  });

  it('refuses a pack whose style sheet is over the limit and keeps the current look', async () => {
    installShell();
    files[PACKS + '/big/config.json'] = JSON.stringify({ name: '巨大' });
    files[PACKS + '/big/index.css'] = 'a{}' + ' '.repeat(2 * 1024 * 1024);
    const { service } = await load();
    const packs = await service.loadAllThemePacks();
    const small = packs.find((pack) => pack.name === '测试')!;
    const big = packs.find((pack) => pack.name === '巨大')!;
    await service.selectTheme(small);
    emitted = [];

    await expect(service.selectTheme(big)).rejects.toMatchObject({ name: 'PackCssTooLargeError' });
    expect(style()).toContain('rgb(1, 2, 3)');
    expect(JSON.parse(localStorage.getItem('themepack-selection')!)).toMatchObject({ path: small.path });
    expect(emitted).toEqual([]);
  });

  it('reads a file named three ways once, and measures the sheet with its files inlined', async () => {
    const invoke = installShell();
    const css = 'a{background:url(@/p.png)} b{background:url(@//p.png)} i{background:url("@///p.png")}';
    files[PACKS + '/three/config.json'] = JSON.stringify({ name: '三重' });
    files[PACKS + '/three/index.css'] = css;
    files[PACKS + '/three/p.png'] = 'x'.repeat(300);
    files[PACKS + '/large/config.json'] = JSON.stringify({ name: '三重大图' });
    files[PACKS + '/large/index.css'] = css;
    // About 0.8 MiB once inlined: one use fits in 2 MiB, three do not.
    files[PACKS + '/large/p.png'] = 'x'.repeat(600 * 1024);
    const { service } = await load();
    const packs = await service.loadAllThemePacks();
    const pick = (name: string) => packs.find((pack) => pack.name === name)!;
    const reads = () =>
      invoke.mock.calls.filter(
        ([name, args]) => name === 'fs_read_file' && String(args.path).endsWith('/p.png'),
      );

    await service.selectTheme(pick('三重'));
    expect(reads()).toHaveLength(1);
    expect(style()!.match(/data:image\/png;base64,/g)).toHaveLength(3);
    expect(style()).not.toContain('@/');

    await expect(service.selectTheme(pick('三重大图'))).rejects.toMatchObject({
      name: 'PackCssTooLargeError',
    });
    expect(reads()).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem('themepack-selection')!)).toMatchObject({
      path: pick('三重').path,
    });
  });

  it('starts with the default look once when the launch asked for it, keeping the pack installed', async () => {
    const invoke = installShell();
    const { service } = await load();
    const pack = (await service.loadAllThemePacks())[2];
    await service.selectTheme(pack);
    emitted = [];
    let asked = true;
    invoke.mockImplementation(async (name: string) => {
      if (name === 'themepack_take_default_look') {
        const answer = asked;
        asked = false;
        return answer;
      }
      return null;
    });

    await expect(service.initCurrentTheme()).resolves.toBeNull();
    expect(style()).toBeNull();
    expect(localStorage.getItem('themepack-selection')).toBeNull();
    expect(emitted).toEqual(['themepack-theme-switched']);
    expect(invoke).not.toHaveBeenCalledWith('fs_remove', expect.anything());
  });
});
