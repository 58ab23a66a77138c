import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recentlyPlayedAtom } from '@infra/recently-played';
import { downloadClient } from '@web/renderer/clients';
import { ListPlaybackProvider, type ListPlayback } from '@web/renderer/components/lists';
import { ModalHost, genericModals, modalStackAtom, registerModals } from '@web/renderer/overlays';
import { RecentlyPlayedPage } from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

registerModals(genericModals);
const store = getDefaultStore();
const history = [
  { platform: 'fixture', id: '2', title: 'Later', artist: '乙', album: '' },
  { platform: 'fixture', id: '1', title: 'Earlier', artist: '甲', album: 'Later Album' },
  { platform: 'fixture', id: '0', title: 'Oldest', artist: '丙', album: '' },
];

function showPage() {
  vi.spyOn(downloadClient, 'isDownloaded').mockReturnValue(null);
  const playback: ListPlayback = { currentMusic: null, playMusic: vi.fn(), playMusicList: vi.fn() };
  render(
    <I18nextProvider i18n={i18n}>
      <ListPlaybackProvider value={playback}>
        <RecentlyPlayedPage />
        <ModalHost />
      </ListPlaybackProvider>
    </I18nextProvider>,
  );
  return playback;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  act(() => store.set(modalStackAtom, []));
});

describe('recently played page', () => {
  it('plays the songs the search finds, newest first', async () => {
    const playback = showPage();
    await act(async () => store.set(recentlyPlayedAtom, history));
    expect(screen.getByText('共 3 首')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('搜索最近播放...'), { target: { value: 'later' } });
    fireEvent.click(screen.getByRole('button', { name: /播放全部/ }));
    expect(playback.playMusicList).toHaveBeenCalledWith([history[0], history[1]], history[0], null);
  });

  it('clears the history only after the confirmation', async () => {
    showPage();
    await act(async () => store.set(recentlyPlayedAtom, history));
    fireEvent.click(screen.getByRole('button', { name: '清空记录' }));
    expect(screen.getByText('确定要清空全部 3 条播放记录吗？此操作不可撤销。')).toBeTruthy();
    expect(store.get(recentlyPlayedAtom)).toHaveLength(3);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '确认清空' })));
    expect(store.get(recentlyPlayedAtom)).toEqual([]);
    expect(screen.getByText('暂无播放记录')).toBeTruthy();
  });
});
