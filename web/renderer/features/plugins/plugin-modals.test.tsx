import { gzipSync } from 'node:zlib';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PackedSongs } from '@infra/music-sheet';
import { SystemUtilClient } from '@web/renderer/clients';
import { dismissToast, modalStackAtom, toastsAtom } from '@web/renderer/overlays';
import { PluginImportModal } from './plugin-import-modal';
import { isScriptAddress, pickScriptFile } from './plugin-install-modal';
import { appTestI18n } from '@web/renderer/test-i18n';

// The dialog reads files through the real reader, under a cap small enough that a file past it
// costs the test no real work.
const TEST_CAP = 64 * 1024;
// Reading and parsing the file is real work, slower on a loaded machine.
const LOAD_WAIT = { timeout: 30_000 };
vi.mock('./lx-playlist', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./lx-playlist')>();
  return { ...actual, readLxPlaylistAt: (address: string) => actual.readLxPlaylistAt(address, TEST_CAP) };
});

const i18n = appTestI18n;

const store = getDefaultStore();
const warnings = () =>
  store
    .get(toastsAtom)
    .filter((toast) => toast.type === 'warn')
    .map((toast) => toast.title);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  for (const toast of store.get(toastsAtom)) dismissToast(toast.id);
  store.set(modalStackAtom, []);
});

describe('script addresses and dropped files', () => {
  it.each([
    ['https://example.org/source.js', true],
    ['http://example.org/a/B.JS', true],
    ['https://example.org/source.js?version=2', true],
    ['https://example.org/source.js#top', true],
    ['https://example.org/source.json', false],
    ['https://example.org/get.php?file=source.js', false],
    ['example.org/source.js', false],
  ])('%s is a script address: %s', (address, expected) => {
    expect(isScriptAddress(address)).toBe(expected);
  });

  it('takes the first script among the dropped files, by type or by name', () => {
    const file = (name: string, type = '') => new File(['x'], name, { type });
    expect(pickScriptFile([file('notes.txt', 'text/plain')])).toBeUndefined();
    expect(pickScriptFile([file('notes.txt'), file('SOURCE.JS')])?.name).toBe('SOURCE.JS');
    expect(pickScriptFile([file('script', 'application/x-javascript')])?.name).toBe('script');
  });
});

describe('importing an LX Music playlist file', () => {
  const item = (id: number) => ({ source: 'wy', name: `歌${id}`, singer: 's', meta: { songId: id } });

  function openWithFile(bytes: Uint8Array) {
    vi.spyOn(SystemUtilClient, 'showOpenDialog').mockResolvedValue({
      canceled: false,
      filePaths: ['/music/list.lxmc'],
    });
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(bytes as BlobPart));
    render(
      <I18nextProvider i18n={i18n}>
        <PluginImportModal type="importMusicSheet" close={() => undefined} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('洛雪歌单文件（.lxmc / .json）'));
  }

  it('offers a choice between several lists and hands the chosen one to the sheet dialog', async () => {
    const document = {
      type: 'playList_v2',
      data: [
        { name: '收藏', list: [item(1), item(1), item(2)] },
        { name: '', list: [] },
      ],
    };
    openWithFile(new Uint8Array(gzipSync(JSON.stringify(document))));
    await screen.findByText('选择要导入的洛雪歌单', {}, LOAD_WAIT);
    expect(screen.getByText('未命名歌单 2').closest('button')?.disabled).toBe(true);
    expect(screen.getByText('2 首')).toBeTruthy();

    fireEvent.click(screen.getByText('收藏'));
    expect(warnings()).toEqual(['已跳过 1 条重复、无效或不支持的曲目。']);
    const [entry] = store.get(modalStackAtom);
    expect(entry.name).toBe('AddMusicToSheetModal');
    expect(entry.props.suggestedName).toBe('收藏');
    const songs = await (entry.props.musicItems as PackedSongs).unpack();
    expect((songs as { id: string }[]).map((song) => song.id)).toEqual(['1', '2']);
  });

  it.each([
    [
      'a file with local songs only',
      new TextEncoder().encode(
        JSON.stringify({
          type: 'playListPart_v2',
          data: { name: 'x', list: [{ source: 'local', name: 'a' }] },
        }),
      ),
      '文件中没有可导入的在线歌曲，本地文件不会随歌单导入。',
    ],
    [
      'a file that expands past the limit',
      new Uint8Array(gzipSync(Buffer.alloc(TEST_CAP + 1, 0x20))),
      '歌单文件或解压后的内容超过 32 MB，请在洛雪中分歌单导出。',
    ],
    [
      'a settings backup',
      new TextEncoder().encode('{"type":"setting_v2","data":{}}'),
      '无法读取此文件，请选择从洛雪音乐导出的歌单文件，而不是设置或完整备份。',
    ],
  ])('%s gives a warning and opens nothing', async (_, bytes, message) => {
    openWithFile(bytes);
    await waitFor(() => expect(warnings()).toEqual([message]), LOAD_WAIT);
    expect(store.get(modalStackAtom)).toEqual([]);
  });
});
