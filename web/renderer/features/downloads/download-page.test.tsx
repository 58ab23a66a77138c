import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DownloadProgress, DownloadTask } from '@infra/download-manager';
import type { SlimMusicItem } from '@infra/music-sheet';
import {
  appConfigClient,
  currentMusicListAtom,
  currentSheetIdAtom,
  downloadClient,
  musicSheetClient,
  SystemUtilClient,
} from '@web/renderer/clients';
import { ListPlaybackProvider, type ListPlayback } from '@web/renderer/components/lists';
import { toastsAtom } from '@web/renderer/overlays';
import { DownloadPage } from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;
// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

const store = getDefaultStore();

function task(id: string, status: DownloadTask['status'], downloadedBytes = 0, totalBytes = 0): DownloadTask {
  return {
    id,
    platform: 'fixture',
    musicId: id,
    title: `歌曲${id}`,
    artist: '歌手',
    album: '专辑',
    quality: 'standard',
    status,
    filePath: null,
    tempPath: null,
    totalBytes,
    downloadedBytes,
    mediaSource: null,
    musicItemRaw: null,
    error: null,
    createdAt: 0,
    updatedAt: 0,
    expiredRetry: false,
  };
}

function showPage(options: {
  tasks?: DownloadTask[];
  progress?: Record<string, DownloadProgress>;
  config?: Record<string, unknown>;
}) {
  const tasks = options.tasks ?? [];
  vi.spyOn(downloadClient, 'getTasks').mockReturnValue(tasks);
  vi.spyOn(downloadClient, 'getProgress').mockImplementation((id) => options.progress?.[id] ?? null);
  vi.spyOn(downloadClient, 'isDownloaded').mockReturnValue(null);
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(
    ((key: string) => options.config?.[key]) as never,
  );
  const playback: ListPlayback = { currentMusic: null, playMusic: vi.fn(), playMusicList: vi.fn() };
  render(
    <I18nextProvider i18n={i18n}>
      <ListPlaybackProvider value={playback}>
        <DownloadPage />
      </ListPlaybackProvider>
    </I18nextProvider>,
  );
  return playback;
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-task-id="${id}"]`)!;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  act(() => {
    store.set(toastsAtom, []);
    store.set(currentMusicListAtom, []);
    store.set(currentSheetIdAtom, null);
  });
});

describe('download queue', () => {
  it('shows each task’s progress, size and the action its state allows', async () => {
    const pause = vi.spyOn(downloadClient, 'pauseTask').mockResolvedValue();
    const resume = vi.spyOn(downloadClient, 'resumeTask').mockResolvedValue();
    showPage({
      tasks: [
        task('a', 'downloading', 0, 0),
        task('b', 'paused', 512, 1024),
        task('c', 'pending'),
        task('d', 'error'),
      ],
      progress: { a: { id: 'a', downloadedBytes: 1024 * 1024, totalBytes: 2 * 1024 * 1024, speed: 2048 } },
    });
    expect(row('a').textContent).toContain('50% · 2.0 KB/s');
    expect(row('a').textContent).toContain('2.0 MB');
    expect(row('b').textContent).toContain('50% · 已暂停');
    expect(row('c').textContent).toContain('等待中...');
    expect(row('d').textContent).toContain('下载失败');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '暂停' })));
    expect(pause).toHaveBeenCalledWith('a');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '继续' })));
    expect(resume).toHaveBeenCalledWith('b');
    expect(screen.getAllByRole('button', { name: '重试' })).toHaveLength(1);
  });

  it('removes a task with a toast, and says so when the queue is empty', async () => {
    const remove = vi.spyOn(downloadClient, 'removeTask').mockResolvedValue();
    showPage({ tasks: [task('a', 'paused')] });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '删除下载记录' })));
    expect(remove).toHaveBeenCalledWith('a');
    expect(store.get(toastsAtom).map((toast) => toast.title)).toEqual(['已删除下载任务']);
    cleanup();
    showPage({ tasks: [] });
    expect(screen.getByText('暂无下载任务')).toBeTruthy();
  });
});

describe('completed downloads', () => {
  const songs: SlimMusicItem[] = [
    { platform: 'fixture', id: '1', title: 'Alpha', artist: '甲', album: '' },
    { platform: 'fixture', id: '2', title: 'Beta', artist: '乙', album: '' },
    { platform: 'fixture', id: '3', title: 'alphabet', artist: '丙', album: '' },
  ] as SlimMusicItem[];

  async function openCompleted(config: Record<string, unknown>) {
    vi.spyOn(musicSheetClient, 'openSheet').mockImplementation(async (id) => {
      expect(id).toBe('__downloaded__');
      store.set(currentSheetIdAtom, id);
      store.set(currentMusicListAtom, songs);
      return null;
    });
    const playback = showPage({ config });
    await act(async () => fireEvent.click(screen.getByText('已完成')));
    return playback;
  }

  const titleCell = (title: string) =>
    [...document.querySelectorAll('.song-table__td--title')].find((cell) =>
      cell.textContent?.includes(title),
    )!;

  it('with "replace", double-clicking while searching plays only the found songs', async () => {
    const playback = await openCompleted({ 'playMusic.clickMusicList': 'replace' });
    fireEvent.change(screen.getByPlaceholderText('搜索已下载歌曲'), { target: { value: 'ALPHA' } });
    fireEvent.doubleClick(titleCell('alphabet'));
    expect(playback.playMusicList).toHaveBeenCalledWith([songs[0], songs[2]], songs[2], '__downloaded__');
  });

  it.each([
    ['with "replace" and no search, the whole list', { 'playMusic.clickMusicList': 'replace' }, 'list'],
    ['with "normal", only that song', { 'playMusic.clickMusicList': 'normal' }, 'one'],
  ])('double-clicking plays %s', async (_case, config, expected) => {
    const playback = await openCompleted(config);
    fireEvent.doubleClick(titleCell('Beta'));
    if (expected === 'list')
      expect(playback.playMusicList).toHaveBeenCalledWith(songs, songs[1], '__downloaded__');
    else expect(playback.playMusic).toHaveBeenCalledWith(songs[1]);
  });

  it('shows none of the songs of the sheet open before while its own are loading', async () => {
    act(() => {
      store.set(currentSheetIdAtom, 'favorite');
      store.set(currentMusicListAtom, songs);
    });
    vi.spyOn(musicSheetClient, 'openSheet').mockReturnValue(new Promise(() => {}));
    showPage({});
    await act(async () => fireEvent.click(screen.getByText('已完成')));
    expect(document.querySelector('.song-table__row')).toBeNull();
    expect(screen.queryByText('暂无已完成的下载')).toBeNull();
  });

  it('offers a retry when the downloaded sheet cannot be opened', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const open = vi
      .spyOn(musicSheetClient, 'openSheet')
      .mockRejectedValueOnce(new Error('gone'))
      .mockImplementation(async (id) => {
        store.set(currentSheetIdAtom, id);
        return null;
      });
    showPage({});
    await act(async () => fireEvent.click(screen.getByText('已完成')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重试' })));
    expect(open).toHaveBeenCalledTimes(2);
    expect(screen.getByText('暂无已完成的下载')).toBeTruthy();
  });
});

describe('the download folder button', () => {
  it('says the folder could not be opened, with its path, when nothing opens it', async () => {
    const opened: string[] = [];
    vi.spyOn(SystemUtilClient, 'openPath').mockImplementation(async (path) => (opened.push(path), false));
    showPage({ config: { 'download.path': '/音乐/caf\uEFE9' } });
    fireEvent.click(screen.getByRole('button', { name: '打开下载文件夹' }));
    await vi.waitFor(() => expect(store.get(toastsAtom)).toHaveLength(1), LOAD_WAIT);
    expect(opened).toEqual(['/音乐/caf\uEFE9']);
    expect(store.get(toastsAtom)[0]).toMatchObject({
      title: '无法打开下载文件夹',
      description: '/音乐/caf\uFFFD',
      type: 'warn',
    });
  });
});
