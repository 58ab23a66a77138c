import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JsonFileStore, flushAllJsonFileStores } from './json-file-store';
import { onStoreNotice, type StoreNotice } from './store-notices';

// A host with an in-memory disk, answering the file-system commands the store uses. A path in
// `folders` is a folder; `sizes` gives a file the size the host would report (a sparse file).
function installFakeHost(
  files: Map<string, string>,
  options: {
    failWrites?: boolean;
    failRename?: boolean;
    failAppends?: boolean;
    folders?: Set<string>;
    sizes?: Map<string, number>;
  } = {},
) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const encoder = new TextEncoder();
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const path = args.path as string;
    if (options.folders?.has(path) && name.startsWith('fs_read')) throw 'not a regular file';
    switch (name) {
      case 'fs_stat':
        if (options.folders?.has(path)) return { kind: 'folder', size: 4096 };
        if (!files.has(path)) return { kind: 'missing', size: 0 };
        return { kind: 'file', size: options.sizes?.get(path) ?? encoder.encode(files.get(path)).length };
      case 'fs_read_head':
        if (!files.has(path)) throw 'No such file or directory (os error 2)';
        return Array.from(encoder.encode(files.get(path)).slice(0, args.length as number));
      case 'fs_copy_file':
        files.set(args.dest as string, files.get(args.src as string)!);
        return null;
      case 'fs_read_file':
        if (!files.has(path)) throw 'No such file or directory (os error 2)';
        return files.get(path);
      case 'fs_is_file':
        return files.has(path);
      case 'fs_write_file':
        if (options.failWrites) throw 'Permission denied (os error 13)';
        if (options.failAppends && args.append) throw 'No space left on device (os error 28)';
        files.set(path, (args.append ? (files.get(path) ?? '') : '') + (args.content as string));
        return null;
      case 'fs_remove':
        files.delete(path);
        return null;
      case 'fs_rename': {
        if (options.failRename) throw 'Permission denied (os error 13)';
        if (options.folders?.delete(args.src as string)) {
          options.folders.add(args.dest as string);
          return null;
        }
        files.set(args.dest as string, files.get(args.src as string)!);
        files.delete(args.src as string);
        return null;
      }
      case 'fs_mkdir':
        return null;
      default:
        throw `Command ${name} not found`;
    }
  });
  window.__ULVO_SHELL__ = {
    invoke: invoke as never,
    listen: async () => async () => {},
    emit: async () => {},
    convertFileSrc: (p: string) => p,
    label: 'main',
  };
  return { calls, writes: () => calls.filter(([name]) => name === 'fs_write_file') };
}

const PATH = '/data/UlvoPlayer/ulvo-player-data/music-sheet.json';
type Doc = { sheets: string[]; version: number };
const defaults = (): Doc => ({ sheets: [], version: 1 });

let files: Map<string, string>;
let notices: StoreNotice[];
let stopNotices: () => void;
beforeEach(() => {
  files = new Map();
  notices = [];
  stopNotices = onStoreNotice((notice) => notices.push(notice));
  notices.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  stopNotices();
  delete window.__ULVO_SHELL__;
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('loading', () => {
  it.each([
    ['missing file', undefined, defaults()],
    [
      'object laid over defaults',
      '{"sheets":["a"],"extra":true}',
      { sheets: ['a'], version: 1, extra: true },
    ],
  ])('%s', async (_name, text, expected) => {
    if (text !== undefined) files.set(PATH, text);
    installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults);
    await expect(store.load()).resolves.toEqual(expected);
  });

  const GIB = 1024 * 1024 * 1024;
  it.each([
    ['invalid JSON', '{"sheets": [', undefined],
    ['JSON null', 'null', undefined],
    ['a number', '42', undefined],
    ['an empty file', '', undefined],
    ['a list of entries', '[{"id":"keep"}]', undefined],
    ['zeros, never read whole', '\0'.repeat(5000), undefined],
    ['more bytes than the limit, never read', '{"sheets":[]}', 2 * GIB],
  ])('moves a file holding %s aside, starts from defaults and says so', async (_name, text, size) => {
    files.set(PATH, text);
    const host = installFakeHost(files, { sizes: new Map(size ? [[PATH, size]] : []) });
    const store = new JsonFileStore(() => PATH, defaults, { maxBytes: 1024, label: '歌单' });
    await expect(store.load()).resolves.toEqual(defaults());
    const aside = [...files.keys()].filter((path) => path.startsWith(PATH + '.corrupt-'));
    expect(aside).toHaveLength(1);
    expect(files.get(aside[0])).toBe(text);
    expect(notices).toEqual([{ kind: 'reset', label: '歌单', path: PATH, keptAt: aside[0] }]);
    if (text.startsWith('\0') || size)
      expect(host.calls.filter(([name]) => name === 'fs_read_file')).toHaveLength(0);
  });

  it('sets a document its owner refuses aside as it does broken JSON, and never saves over it', async () => {
    const text = '{"sheets":{"Keep":1}}';
    files.set(PATH, text);
    installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults, {
      label: '歌单',
      accept: async (value) => Array.isArray((value as { sheets?: unknown }).sheets),
    });
    await expect(store.load()).resolves.toEqual(defaults());
    const aside = [...files.keys()].filter((path) => path.startsWith(PATH + '.corrupt-'));
    expect(aside.map((path) => files.get(path))).toEqual([text]);
    expect(notices).toEqual([{ kind: 'reset', label: '歌单', path: PATH, keptAt: aside[0] }]);
    store.get().sheets.push('new');
    store.scheduleSave(10_000);
    await store.flush();
    expect(files.get(aside[0])).toBe(text);
  });

  it('moves a folder in the place of the file aside, and saves the next change', async () => {
    const folders = new Set([PATH]);
    installFakeHost(files, { folders });
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await expect(store.load()).resolves.toEqual(defaults());
    expect([...folders]).toEqual([expect.stringMatching(/music-sheet\.json\.corrupt-\d+$/)]);
    expect(notices).toEqual([{ kind: 'reset', label: '歌单', path: PATH, keptAt: [...folders][0] }]);
    store.get().sheets.push('x');
    store.scheduleSave(10_000);
    await expect(store.flush()).resolves.toBe(true);
    expect(JSON.parse(files.get(PATH)!).sheets).toEqual(['x']);
  });

  it('says where changes cannot be saved when a folder in the place of the file cannot be moved', async () => {
    installFakeHost(files, { folders: new Set([PATH]), failRename: true });
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await store.load();
    expect(notices).toEqual([{ kind: 'unsaved', label: '歌单', path: PATH }]);
    store.scheduleSave(10_000);
    await expect(store.flush()).resolves.toBe(false);
  });

  it('keeps a copy of a file with bytes that are no UTF-8 before reading it with replacements', async () => {
    files.set(PATH, '{"the bytes":"as they were"}');
    installFakeHost(files);
    window.__ULVO_SHELL__ = {
      ...window.__ULVO_SHELL__!,
      convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
    };
    const bytes = new Uint8Array([
      ...new TextEncoder().encode('{"sheets":["a'),
      0xff,
      ...new TextEncoder().encode('b"]}'),
    ]);
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(bytes));
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await expect(store.load()).resolves.toEqual({ sheets: ['a\ufffdb'], version: 1 });
    const aside = [...files.keys()].filter((path) => path.startsWith(PATH + '.corrupt-'));
    expect(aside.map((path) => files.get(path))).toEqual(['{"the bytes":"as they were"}']);
    expect(notices).toEqual([{ kind: 'repaired', label: '歌单', path: PATH, keptAt: aside[0] }]);
  });

  it('reads through the asset protocol when it answers, without the host command', async () => {
    files.set(PATH, '{"sheets":["big"]}');
    const host = installFakeHost(files);
    window.__ULVO_SHELL__ = {
      ...window.__ULVO_SHELL__!,
      convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
    };
    const fetched = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('{"sheets":["big"]}'));
    const store = new JsonFileStore(() => PATH, defaults);
    await expect(store.load()).resolves.toEqual({ sheets: ['big'], version: 1 });
    expect(fetched).toHaveBeenCalledWith('asset://localhost/' + encodeURIComponent(PATH));
    expect(host.calls.filter(([name]) => name === 'fs_read_file')).toHaveLength(0);
  });

  it.each([
    ['an object', '{"sheets":["big"]}', { sheets: ['big'], version: 1 }],
    ['broken text, moved aside', '{"sheets":[', defaults()],
  ])(
    'a store read off the thread where no worker starts reads as usual: %s',
    async (_name, text, expected) => {
      vi.stubGlobal('Worker', undefined);
      files.set(PATH, text);
      installFakeHost(files);
      window.__ULVO_SHELL__ = {
        ...window.__ULVO_SHELL__!,
        convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
      };
      vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(text));
      const store = new JsonFileStore(() => PATH, defaults, { readOffThread: true });
      await expect(store.load()).resolves.toEqual(expected);
      expect(files.has(PATH)).toBe(text !== '{"sheets":[');
    },
  );

  it('shares one read between concurrent loads', async () => {
    files.set(PATH, '{"sheets":["a"]}');
    const host = installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults);
    const [first, second] = await Promise.all([store.load(), store.load()]);
    expect(first).toBe(second);
    expect(host.calls.filter(([name]) => name === 'fs_read_file')).toHaveLength(1);
  });

  it('fails without a user-data folder and may be retried', async () => {
    installFakeHost(files);
    let path = '';
    const store = new JsonFileStore(() => path, defaults);
    expect(() => store.get()).toThrow('JsonFileStore accessed before load()');
    await expect(store.load()).rejects.toThrow('用户数据目录尚未就绪');
    path = PATH;
    await expect(store.load()).resolves.toEqual(defaults());
    expect(store.isLoaded()).toBe(true);
  });
});

describe('saving', () => {
  it('coalesces a burst of changes into one compact write 400 ms after the last', async () => {
    vi.useFakeTimers();
    const host = installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults);
    await store.load();
    for (const name of ['a', 'b', 'c']) {
      store.get().sheets.push(name);
      store.scheduleSave();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(host.writes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(99);
    expect(host.writes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.writes()).toHaveLength(1);
    expect(files.get(PATH)).toBe('{"sheets":["a","b","c"],"version":1}');
  });

  it('reports a failed write, stays dirty and writes again on the next flush', async () => {
    const failing = installFakeHost(files, { failWrites: true });
    const store = new JsonFileStore(() => PATH, defaults);
    await store.load();
    store.get().version = 2;
    store.scheduleSave(10_000);
    await expect(store.flush()).resolves.toBe(false);
    expect(failing.writes()).toHaveLength(1);
    expect(files.has(PATH)).toBe(false);

    installFakeHost(files);
    await expect(store.flush()).resolves.toBe(true);
    expect(JSON.parse(files.get(PATH)!).version).toBe(2);
  });

  it('tells a refused save once with the host reason, keeps trying, and names it at quit', async () => {
    installFakeHost(files, { failWrites: true });
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await store.load();
    store.get().version = 2;
    store.scheduleSave(10_000);
    await store.flush();
    store.scheduleSave(10_000);
    await store.flush();
    const told = {
      kind: 'save-failed',
      label: '歌单',
      path: PATH,
      reason: 'Permission denied (os error 13)',
    };
    expect(notices).toEqual([told]);
    await expect(flushAllJsonFileStores()).resolves.toContainEqual({
      label: '歌单',
      path: PATH,
      reason: 'Permission denied (os error 13)',
    });

    installFakeHost(files);
    store.scheduleSave(10_000);
    await store.flush();
    expect(JSON.parse(files.get(PATH)!).version).toBe(2);
    expect(store.unsaved()).toBeNull();
    // Failing again after a save went through is news again.
    installFakeHost(files, { failWrites: true });
    store.get().version = 3;
    store.scheduleSave(10_000);
    await store.flush();
    expect(notices).toEqual([told, expect.objectContaining({ kind: 'saved', path: PATH }), told]);
    // Every store of the window is flushed at quit: this one leaves nothing pending for the others.
    installFakeHost(files);
    await store.flush();
  });

  it('writes nothing while the path cannot be formed, and keeps the change', async () => {
    let path = PATH;
    const host = installFakeHost(files);
    const store = new JsonFileStore(() => path, defaults);
    await store.load();
    path = '';
    store.scheduleSave(10_000);
    await expect(store.flush()).resolves.toBe(false);
    expect(host.writes()).toHaveLength(0);
    path = PATH;
    await store.flush();
    expect(host.writes()).toHaveLength(1);
  });

  it('does not write an unchanged store', async () => {
    const host = installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults);
    await store.load();
    await store.flush();
    expect(host.writes()).toHaveLength(0);
  });
});

describe('a refused save tried again', () => {
  it('writes on its own once the disk takes it, with no later change, and tells when', async () => {
    vi.useFakeTimers();
    const failing = installFakeHost(files, { failWrites: true });
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await store.load();
    store.get().version = 2;
    store.scheduleSave();
    await vi.advanceTimersByTimeAsync(400);
    expect(failing.writes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(failing.writes()).toHaveLength(2);
    expect(notices.map((notice) => notice.kind)).toEqual(['save-failed']);

    installFakeHost(files);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(JSON.parse(files.get(PATH)!).version).toBe(2);
    expect(store.unsaved()).toBeNull();
    expect(notices[1]).toEqual({ kind: 'saved', label: '歌单', path: PATH, at: Date.now() });
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('flushing before quit', () => {
  it('names a change the disk refuses even when its pending save comes due meanwhile', async () => {
    vi.useFakeTimers();
    installFakeHost(files, { failWrites: true });
    const store = new JsonFileStore(() => PATH, defaults, { label: '歌单' });
    await store.load();
    const shell = window.__ULVO_SHELL__!;
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    window.__ULVO_SHELL__ = {
      ...shell,
      invoke: async (name, args) => {
        if (name === 'fs_write_file') await gate;
        return shell.invoke(name, args);
      },
    };
    store.get().sheets.push('large');
    store.scheduleSave();
    await vi.advanceTimersByTimeAsync(100);
    const flushing = flushAllJsonFileStores();
    await vi.advanceTimersByTimeAsync(400);
    release();
    await expect(flushing).resolves.toContainEqual(expect.objectContaining({ label: '歌单', path: PATH }));
    installFakeHost(files);
    await store.flush();
  });

  it('resolves only when a write already under way is on disk', async () => {
    const host = installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults);
    await store.load();
    const shell = window.__ULVO_SHELL__!;
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const plainInvoke = shell.invoke;
    window.__ULVO_SHELL__ = {
      ...shell,
      invoke: async (name, args) => {
        if (name === 'fs_write_file') await gate;
        return plainInvoke(name, args);
      },
    };
    store.get().sheets.push('first');
    store.scheduleSave(0);
    await new Promise((resolve) => setTimeout(resolve, 5));
    let flushed = false;
    const flushing = flushAllJsonFileStores().then(() => (flushed = true));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(flushed).toBe(false);
    release();
    await flushing;
    expect(JSON.parse(files.get(PATH)!).sheets).toEqual(['first']);
    expect(host.writes()).toHaveLength(1);
  });
});

describe('an owner that changes its document over several turns', () => {
  it('has a save wait until the owner has settled, and writes what it settled on', async () => {
    const host = installFakeHost(files);
    let settled!: () => void;
    let settling: Promise<void> = Promise.resolve();
    const store = new JsonFileStore(() => PATH, defaults, { settle: () => settling });
    await store.load();
    settling = new Promise<void>((resolve) => (settled = resolve));
    store.get().sheets.push('half');
    const flushing = flushAllJsonFileStores();
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(host.writes()).toHaveLength(0);
    store.get().sheets.push('done');
    store.scheduleSave();
    settled();
    await flushing;
    expect(JSON.parse(files.get(PATH)!).sheets).toEqual(['half', 'done']);
  });
});

describe('a document written in pieces', () => {
  const inPieces = (data: Doc) =>
    Promise.resolve(['{"sheets":', JSON.stringify(data.sheets), ',"version":2}']);

  it('becomes the file only once every piece is written', async () => {
    files.set(PATH, '{"sheets":["old"]}');
    installFakeHost(files);
    const store = new JsonFileStore(() => PATH, defaults, { serialize: inPieces });
    await store.load();
    store.get().sheets.push('new');
    store.scheduleSave(0);
    await store.flush();
    expect(JSON.parse(files.get(PATH)!)).toEqual({ sheets: ['old', 'new'], version: 2 });
    expect([...files.keys()]).toEqual([PATH]);
  });

  it('leaves the old file and no partial one when a piece fails, and stays dirty', async () => {
    files.set(PATH, '{"sheets":["old"]}');
    installFakeHost(files, { failAppends: true });
    const store = new JsonFileStore(() => PATH, defaults, { serialize: inPieces });
    await store.load();
    store.get().sheets.push('new');
    store.scheduleSave(10_000);
    await store.flush();
    expect(files.get(PATH)).toBe('{"sheets":["old"]}');
    expect([...files.keys()]).toEqual([PATH]);
    installFakeHost(files);
    await store.flush();
    expect(JSON.parse(files.get(PATH)!).sheets).toEqual(['old', 'new']);
  });
});

describe('a document sent as one request body', () => {
  const encoder = new TextEncoder();
  const inBytes = (data: Doc, { asBytes }: { asBytes: boolean }) =>
    Promise.resolve(
      ['{"sheets":', JSON.stringify(data.sheets), ',"version":2}'].map((piece) =>
        asBytes ? encoder.encode(piece) : piece,
      ),
    );

  function withBodies(refuse = false) {
    const host = installFakeHost(files);
    const bodies: Array<[string, Record<string, unknown>]> = [];
    window.__ULVO_SHELL__!.invokeWithBody = async (name, args, body) => {
      bodies.push([name, args]);
      if (refuse) throw 'No space left on device (os error 28)';
      files.set(args.path as string, body.map((piece) => new TextDecoder().decode(piece)).join(''));
      return null;
    };
    return { host, bodies };
  }

  it('joins the encoded pieces into the body, and sends no text over the message bridge', async () => {
    files.set(PATH, '{"sheets":["old"]}');
    const { host, bodies } = withBodies();
    const store = new JsonFileStore(() => PATH, defaults, { serialize: inBytes });
    await store.load();
    store.get().sheets.push('新');
    store.scheduleSave(0);
    await expect(store.flush()).resolves.toBe(true);
    expect(bodies).toEqual([['fs_write_body', { path: PATH }]]);
    expect(JSON.parse(files.get(PATH)!)).toEqual({ sheets: ['old', '新'], version: 2 });
    expect(host.writes()).toEqual([]);
  });

  it('stays dirty when the host refuses the body, and writes on the next flush', async () => {
    files.set(PATH, '{"sheets":["old"]}');
    withBodies(true);
    const store = new JsonFileStore(() => PATH, defaults, { serialize: inBytes });
    await store.load();
    store.get().sheets.push('new');
    store.scheduleSave(10_000);
    await expect(store.flush()).resolves.toBe(false);
    expect(files.get(PATH)).toBe('{"sheets":["old"]}');
    withBodies();
    await expect(store.flush()).resolves.toBe(true);
    expect(JSON.parse(files.get(PATH)!).sheets).toEqual(['old', 'new']);
  });
});
