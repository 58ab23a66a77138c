import type { TFunction } from 'i18next';
import { describe, expect, it, vi } from 'vitest';
import type { MusicItem } from '@infra/music-sheet';
import type { MenuAction, MenuItem } from '../../overlays';
import { createMusicItemMenu, trashLocalMusic, type MusicItemMenuDeps } from './music-item-menu';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

const t = ((key: string, options?: { count?: number }) =>
  options?.count === undefined ? key : `${key}:${options.count}`) as unknown as TFunction;

function fakeDeps(overrides: Partial<MusicItemMenuDeps> = {}) {
  const calls: string[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(`${name} ${JSON.stringify(args[0])}`);
    };
  const deps: MusicItemMenuDeps = {
    downloadedPath: () => null,
    addNext: record('addNext'),
    removeFromQueue: record('removeFromQueue'),
    removeFromSheet: record('removeFromSheet'),
    removeFromAllSheets: record('removeFromAllSheets'),
    removeRecentlyPlayed: record('removeRecentlyPlayed'),
    removeDownload: async () => {},
    addDownloads: async () => {},
    trashFiles: async (paths) => {
      calls.push(`trash ${JSON.stringify(paths)}`);
      return paths.map((path) => ({ path, success: !path.includes('locked') }));
    },
    forgetLocalFiles: record('forget'),
    reveal: async () => true,
    storedItems: async () => [],
    fileUrlToPath: (address) => decodeURIComponent(address.replace(/^file:\/\//, '')),
    copy: async () => {},
    toast: (text) => calls.push(`toast ${text}`),
    openModal: record('openModal'),
    ...overrides,
  };
  return { deps, calls };
}

function action(items: MenuItem[], id: string): MenuAction {
  const found = items.find((item): item is MenuAction => item.type !== 'separator' && item.id === id);
  if (!found) throw new Error(`no entry ${id}`);
  return found;
}

const local = (id: string, path: string): MusicItem => ({ platform: '本地', id, title: id, localPath: path });

describe('trashLocalMusic', () => {
  it('trashes first, then drops only the trashed tracks from the sheets and the queue', async () => {
    const { deps, calls } = fakeDeps();
    const kept = { platform: '本地', id: 'b', url: 'file:///m/locked%20b.mp3' };
    await trashLocalMusic([local('a', '/m/a.mp3'), kept], deps, t);
    const a = JSON.stringify([local('a', '/m/a.mp3')]);
    expect(calls).toEqual([
      'trash ["/m/a.mp3","/m/locked b.mp3"]',
      `removeFromAllSheets ${a}`,
      `forget ${JSON.stringify([{ ...local('a', '/m/a.mp3'), localPath: '/m/a.mp3' }])}`,
      `removeFromQueue ${a}`,
      'toast local_music.trash_failed:1',
    ]);
  });

  it("takes a sheet song's path from the copy the sheets keep", async () => {
    const { deps, calls } = fakeDeps({
      storedItems: async (items) =>
        items.map((item) => ({ ...item, id: String(item.id), localPath: `/m/${String(item.id)}.mp3` })),
    });
    const slim = { platform: '本地', id: 'c', title: 'c', artist: '', album: '', $slim: true };
    await trashLocalMusic([slim], deps, t);
    expect(calls).toEqual([
      'trash ["/m/c.mp3"]',
      `removeFromAllSheets ${JSON.stringify([slim])}`,
      `forget ${JSON.stringify([{ ...slim, localPath: '/m/c.mp3' }])}`,
      `removeFromQueue ${JSON.stringify([slim])}`,
    ]);
  });

  it('a failed host call removes nothing and says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps, calls } = fakeDeps({ trashFiles: () => Promise.reject(new Error('refused')) });
    await trashLocalMusic([local('a', '/m/a.mp3')], deps, t);
    expect(calls).toEqual(['toast local_music.trash_failed:1']);
  });
});

describe('MusicItemMenu actions', () => {
  const track: MusicItem = { platform: 'kw', id: 7, title: 'T', artist: 'Singer' };

  it.each([
    ['copy succeeds', async () => {}, 'toast common.copied'],
    ['copy fails', () => Promise.reject(new Error('denied')), 'toast common.copy_failed'],
  ])('the ID entry copies platform@id and tells whether it worked: %s', async (_name, copy, toast) => {
    const copied: string[] = [];
    const { deps, calls } = fakeDeps({ copy: (text) => (copied.push(text), copy()) });
    const menu = createMusicItemMenu(deps)({ musicItems: track }, t);
    action(menu, 'info-id').onClick?.();
    await vi.waitFor(() => expect(calls).toEqual([toast]), LOAD_WAIT);
    expect(copied).toEqual(['kw@7']);
    expect(action(menu, 'info-id').label).toBe('ID: kw@7');
  });

  it('deleting several local files asks first and trashes only on confirmation', async () => {
    const opened: Array<[string, Record<string, unknown>]> = [];
    const { deps, calls } = fakeDeps({ openModal: (name, props) => opened.push([name, props]) });
    const items = [local('a', '/m/a.mp3'), local('b', '/m/b.mp3')];
    action(createMusicItemMenu(deps)({ musicItems: items }, t), 'delete-local-music').onClick?.();
    expect(calls).toEqual([]);
    const [name, props] = opened[0];
    expect(name).toBe('ConfirmModal');
    expect(props).toMatchObject({
      message: 'local_music.confirm_trash_batch_message:2',
      confirmDanger: true,
    });
    await (props.onConfirm as () => Promise<void>)();
    expect(calls[0]).toBe('trash ["/m/a.mp3","/m/b.mp3"]');
    expect(calls.at(-1)).toBe(`removeFromQueue ${JSON.stringify(items)}`);
  });
});
