import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { appConfigClient, downloadClient, localMusicClient } from '@web/renderer/clients';
import { modalStackAtom, toastsAtom } from '@web/renderer/overlays';
import { LocalMusicPage } from './index';
import { libraryAtom, libraryLoadingAtom } from './library-state';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

const store = getDefaultStore();

const track = (
  id: string,
  title: string,
  artist: string,
  album: string,
  duration: number | null,
  folder: string,
) => ({
  platform: '本地',
  id,
  title,
  artist,
  album,
  duration,
  folder,
  localPath: `${folder}/${title}.mp3`,
});

const library = [
  track('1', '晴天', '周杰伦', '叶惠美', 269, '/music/周杰伦'),
  track('2', '铃声', '阿杜', '', 59, '/music/铃声'),
  track('3', '七里香', '周杰伦', '七里香', null, '/music/周杰伦'),
];

function show(ui: React.ReactNode) {
  render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>);
}

const config: Record<string, unknown> = {};

beforeAll(() => {
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
});

afterEach(() => {
  cleanup();
  act(() => {
    store.set(modalStackAtom, []);
    store.set(toastsAtom, []);
  });
});

describe('local music page', () => {
  it('hides short tracks once the minimum is set and groups the rest by artist', async () => {
    config['localMusic.minDurationSec'] = 60;
    vi.spyOn(downloadClient, 'isDownloaded').mockReturnValue(null);
    vi.spyOn(localMusicClient, 'getAllMusicItems').mockResolvedValue(library);
    vi.spyOn(localMusicClient, 'onLibraryChanged').mockReturnValue(() => {});
    vi.spyOn(localMusicClient, 'onScanProgress').mockReturnValue(() => {});
    show(<LocalMusicPage />);
    await act(async () => {});

    expect(screen.getByText('单曲 (2)')).toBeTruthy();
    expect(screen.getByText('歌手 (1)')).toBeTruthy();
    fireEvent.click(screen.getByText('歌手 (1)'));
    expect(screen.getByText('周杰伦')).toBeTruthy();
    expect(screen.queryByText('阿杜')).toBeNull();
    expect(document.body.textContent).toContain('七里香');
  });

  it('marks a track whose tags could not be read, with the reason on hover', async () => {
    show(<LocalMusicPage />);
    act(() => store.set(libraryLoadingAtom, false));
    act(() =>
      store.set(libraryAtom, [
        ...library,
        { ...track('4', 'broken', '', '', 100, '/music'), tagError: '读取标签超时，文件可能已损坏' },
      ]),
    );

    const marks = screen.getAllByRole('img', { name: /无法读取标签/ });
    expect(marks).toHaveLength(1);
    expect(marks[0].closest('tr')?.textContent).toContain('broken');
    expect(marks[0].parentElement?.getAttribute('title')).toBe('无法读取标签：读取标签超时，文件可能已损坏');
  });
});
