import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { downloadClient, musicSheetClient } from '@web/renderer/clients';
import { defaultAlbumCover } from '@web/assets';
import { Artwork, DownloadButton, FavoriteButton, ProgressBar } from './index';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('progress bar', () => {
  function trackAt(left: number, width: number) {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      left,
      width,
      top: 0,
      height: 4,
    } as DOMRect);
  }

  it('reports a drag as start, the percentages under the pointer, then the release', () => {
    trackAt(100, 200);
    const events: string[] = [];
    renderUi(
      <ProgressBar
        value={10}
        interactive
        onDragStart={() => events.push('start')}
        onChange={(percent) => events.push(`change ${percent}`)}
        onDragEnd={(percent) => events.push(`end ${percent}`)}
      />,
    );
    const bar = screen.getByRole('progressbar');
    fireEvent.pointerDown(bar, { button: 0, clientX: 150, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: 401, pointerId: 1 });
    fireEvent.pointerUp(bar, { clientX: 90, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: 200, pointerId: 1 });
    expect(events).toEqual(['start', 'change 25', 'change 100', 'end 0']);
  });

  it('ignores the pointer when not interactive and clamps what it shows', () => {
    trackAt(0, 100);
    const onChange = vi.fn();
    renderUi(<ProgressBar value={140} variant="labeled" onChange={onChange} />);
    fireEvent.pointerDown(screen.getByRole('progressbar'), { button: 0, clientX: 50 });
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByText('100%')).toBeTruthy();
  });
});

describe('artwork', () => {
  it('falls back to the default cover when the picture fails, and tries a new address again', () => {
    const shell = { convertPictureSrc: (address: string) => 'ulvo://localhost/__picture?url=' + address };
    vi.stubGlobal('__ULVO_SHELL__', shell);
    const { container, rerender } = renderUi(<Artwork src="https://x.test/a.jpg" size="sm" />);
    const image = () => container.querySelector('img')!;
    // A picture from the web is shown through the app, never from its own address.
    expect(image().getAttribute('src')).toBe('ulvo://localhost/__picture?url=https://x.test/a.jpg');
    fireEvent.error(image());
    expect(image().getAttribute('src')).toBe(defaultAlbumCover);
    rerender(<Artwork src="https://x.test/b.jpg" size="sm" />);
    expect(image().getAttribute('src')).toBe('ulvo://localhost/__picture?url=https://x.test/b.jpg');
    expect(image().getAttribute('draggable')).toBe('false');
    vi.unstubAllGlobals();
  });

  it('shows the given fallback instead of the default cover', () => {
    renderUi(<Artwork src={null} fallback={<span>无封面</span>} />);
    expect(screen.getByText('无封面')).toBeTruthy();
  });
});

describe('favourite button', () => {
  const item = { platform: 'kw', id: '7', title: '晴天', artist: '周杰伦' };

  it('adds once per 300 ms and keeps the click from the row below', () => {
    const add = vi.spyOn(musicSheetClient, 'addMusicToFavorite').mockImplementation(() => {});
    const rowClick = vi.fn();
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    renderUi(
      <div onClick={rowClick}>
        <FavoriteButton item={item} />
      </div>,
    );
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button);
    vi.spyOn(Date, 'now').mockReturnValue(1200);
    fireEvent.click(button);
    vi.spyOn(Date, 'now').mockReturnValue(1400);
    fireEvent.click(button);
    expect(add).toHaveBeenCalledTimes(2);
    expect(add).toHaveBeenCalledWith([item]);
    expect(rowClick).not.toHaveBeenCalled();
  });
});

describe('download button', () => {
  const item = { platform: 'kw', id: '7', title: '晴天' };

  it.each([
    ['error', null, item, 'download.failed_retry', false],
    ['paused', null, item, 'common.downloading', true],
    ['pending', null, item, 'common.downloading', true],
    [null, { path: '/m/晴天.mp3', quality: 'standard' }, item, 'common.downloaded', true],
    [null, null, { ...item, platform: '本地' }, 'common.downloaded', true],
    [null, null, item, 'common.download', false],
  ] as const)('task %s, record %o: %s', (status, record, track, label, disabled) => {
    vi.spyOn(downloadClient, 'getActiveTaskStatus').mockReturnValue(status);
    vi.spyOn(downloadClient, 'isDownloaded').mockReturnValue(record);
    renderUi(<DownloadButton item={track} />);
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-label')).toBe(label);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('retries a failed task and ignores clicks while one is handled', async () => {
    vi.spyOn(downloadClient, 'getActiveTaskStatus').mockReturnValue('error');
    vi.spyOn(downloadClient, 'isDownloaded').mockReturnValue(null);
    let finish!: () => void;
    const retry = vi
      .spyOn(downloadClient, 'retryByMusicItem')
      .mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    renderUi(<DownloadButton item={item} />);
    fireEvent.click(screen.getByRole('button'));
    fireEvent.click(screen.getByRole('button'));
    expect(retry).toHaveBeenCalledTimes(1);
    finish();
  });

  it('renders nothing for a radio station', () => {
    const { container } = renderUi(<DownloadButton item={{ platform: 'radio-browser', id: 's' }} />);
    expect(container.innerHTML).toBe('');
  });
});
