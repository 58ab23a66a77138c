import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import type { ReactElement, ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfigClient } from '../../clients';
import { RequestStatus } from '../request-status';
import {
  ListFooter,
  ListPlaybackProvider,
  SheetHeader,
  SongTable,
  dragSortResult,
  formatDuration,
  type ListPlayback,
  type SongTableProps,
} from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

function renderWith(ui: ReactElement, playback?: ListPlayback) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <I18nextProvider i18n={i18n}>
      {playback ? <ListPlaybackProvider value={playback}>{children}</ListPlaybackProvider> : children}
    </I18nextProvider>
  );
  return render(ui, { wrapper });
}

const songs = Array.from({ length: 10 }, (_, i) => ({
  platform: 'fixture',
  id: `s${i + 1}`,
  title: `歌曲${i + 1}`,
  artist: `歌手${i + 1}`,
  album: '专辑',
  duration: 200,
}));

function rows(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('tr.song-table__row'));
}

function selectedTitles(): string[] {
  return rows()
    .filter((row) => row.getAttribute('aria-selected') === 'true')
    .map((row) => row.querySelector('.song-table__td--title')!.textContent!);
}

function table(props: Partial<SongTableProps> = {}) {
  return <SongTable data={songs} scrollParent={null} {...props} />;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  appConfigClient.config = {};
});

describe('SongTable selection', () => {
  type Click = { row: number; shift?: boolean; ctrl?: boolean };
  it.each<[string, Click[], string[]]>([
    ['a plain click selects the row alone', [{ row: 3 }, { row: 6 }], ['歌曲6']],
    [
      'shift extends from the anchor upwards',
      [{ row: 5 }, { row: 2, shift: true }],
      ['歌曲2', '歌曲3', '歌曲4', '歌曲5'],
    ],
    ['ctrl toggles rows in and out', [{ row: 1 }, { row: 4, ctrl: true }, { row: 1, ctrl: true }], ['歌曲4']],
    [
      'ctrl+shift adds the range to what is selected, keeping the anchor',
      [{ row: 1 }, { row: 7, ctrl: true }, { row: 9, shift: true, ctrl: true }],
      ['歌曲1', '歌曲7', '歌曲8', '歌曲9'],
    ],
    [
      'shift without ctrl replaces the selection with the range',
      [{ row: 1 }, { row: 7, ctrl: true }, { row: 9, shift: true }],
      ['歌曲7', '歌曲8', '歌曲9'],
    ],
  ])('%s', (_name, clicks, expected) => {
    const onRowClick = vi.fn();
    renderWith(table({ enableSelection: true, onRowClick }));
    for (const click of clicks) {
      fireEvent.click(rows()[click.row - 1], { shiftKey: !!click.shift, ctrlKey: !!click.ctrl });
    }
    expect(selectedTitles()).toEqual(expected);
    const last = onRowClick.mock.calls.at(-1)![0];
    expect(last.selectedItems.map((item: { title: string }) => item.title)).toEqual(expected);
  });

  it('ctrl+A selects every row while the table has focus', () => {
    renderWith(table({ enableSelection: true }));
    fireEvent.keyDown(document.querySelector('.song-table')!, { key: 'a', ctrlKey: true });
    expect(selectedTitles()).toHaveLength(songs.length);
  });

  it('a right-click outside the selection acts on that row alone', () => {
    const onRowContextMenu = vi.fn();
    renderWith(table({ enableSelection: true, onRowContextMenu }));
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[1], { ctrlKey: true });
    fireEvent.click(rows()[2], { ctrlKey: true });
    const event = fireEvent.contextMenu(rows()[7]);
    expect(event).toBe(false); // the web view's own menu stays closed
    expect(onRowContextMenu.mock.calls[0][0].selectedItems.map((s: { id: string }) => s.id)).toEqual(['s8']);
    expect(selectedTitles()).toEqual(['歌曲8']);
  });

  it('a right-click inside the selection keeps the whole selection', () => {
    const onRowContextMenu = vi.fn();
    renderWith(table({ enableSelection: true, onRowContextMenu }));
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[2], { shiftKey: true });
    fireEvent.contextMenu(rows()[1]);
    expect(onRowContextMenu.mock.calls[0][0].selectedItems.map((s: { id: string }) => s.id)).toEqual([
      's1',
      's2',
      's3',
    ]);
  });

  it('a controlled selection reports changes and shows only what its owner passes', () => {
    const onSelectionChange = vi.fn();
    renderWith(table({ enableSelection: true, selectedIds: new Set(['s2']), onSelectionChange }));
    fireEvent.click(rows()[4]);
    expect(onSelectionChange).toHaveBeenCalledWith(new Set(['s5']));
    expect(selectedTitles()).toEqual(['歌曲2']);
  });
});

describe('SongTable double-click', () => {
  function playback(): ListPlayback {
    return { currentMusic: null, playMusic: vi.fn(), playMusicList: vi.fn() };
  }

  it.each([
    ['replace', 'playMusicList'],
    ['normal', 'playMusic'],
  ] as const)('behaviour %s uses %s', (behavior, method) => {
    const player = playback();
    renderWith(table({ doubleClickBehavior: behavior }), player);
    fireEvent.doubleClick(rows()[3]);
    if (method === 'playMusicList') expect(player.playMusicList).toHaveBeenCalledWith(songs, songs[3]);
    else expect(player.playMusic).toHaveBeenCalledWith(songs[3]);
    expect(method === 'playMusic' ? player.playMusicList : player.playMusic).not.toHaveBeenCalled();
  });

  it('follows the configured behaviour when the page names none', () => {
    appConfigClient.config = { 'playMusic.clickMusicList': 'replace' };
    const player = playback();
    renderWith(table(), player);
    fireEvent.doubleClick(rows()[0]);
    expect(player.playMusicList).toHaveBeenCalledWith(songs, songs[0]);
  });

  it('hands the selection to a page handler instead of playing', () => {
    const player = playback();
    const onRowDoubleClick = vi.fn();
    renderWith(table({ enableSelection: true, onRowDoubleClick }), player);
    fireEvent.click(rows()[2]);
    fireEvent.doubleClick(rows()[2]);
    expect(onRowDoubleClick.mock.calls[0][0]).toMatchObject({ index: 2, selectedItems: [songs[2]] });
    expect(player.playMusic).not.toHaveBeenCalled();
  });

  it('marks the row of the current track', () => {
    renderWith(table(), {
      currentMusic: { platform: 'fixture', id: 's4' },
      playMusic: vi.fn(),
      playMusicList: vi.fn(),
    });
    expect(rows().map((row) => row.classList.contains('is-active'))).toEqual(songs.map((s) => s.id === 's4'));
  });
});

describe('SongTable paging and states', () => {
  it.each([
    [RequestStatus.Idle, 1],
    [RequestStatus.Error, 1],
    [RequestStatus.Pending, 0],
  ])('reaching the end with the footer %s asks for the next page %i time(s)', async (status, calls) => {
    const onLoadMore = vi.fn();
    renderWith(table({ enableLoadMore: true, loadMoreStatus: status, onLoadMore }));
    if (calls) await vi.waitFor(() => expect(onLoadMore).toHaveBeenCalled(), { timeout: 30_000 });
    // Then a moment for any further call that should not come.
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(onLoadMore).toHaveBeenCalledTimes(calls);
  });

  it('without paging the end of the list asks for nothing and shows no footer', async () => {
    const onLoadMore = vi.fn();
    renderWith(table({ onLoadMore }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(onLoadMore).not.toHaveBeenCalled();
    expect(document.querySelector('.list-footer')).toBeNull();
  });

  it('a long list renders only the rows near the viewport and asks for no page before its end', async () => {
    const many = Array.from({ length: 1000 }, (_, i) => ({ ...songs[0], id: `m${i}`, title: `曲${i}` }));
    const onLoadMore = vi.fn();
    renderWith(table({ data: many, enableLoadMore: true, loadMoreStatus: RequestStatus.Idle, onLoadMore }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    const shown = rows().map((row) => Number(row.dataset.index));
    expect(shown[0]).toBe(0);
    expect(shown).toEqual(shown.map((_, i) => i));
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThan(60);
    const spacer = document.querySelector<HTMLElement>('.song-table__spacer td')!;
    expect(spacer.style.height).toBe(`${(1000 - shown.length) * 48}px`);
    expect(onLoadMore).not.toHaveBeenCalled();
  });

  it('scrolling shows the rows at the new offset in the elements of the rows that left', async () => {
    const many = Array.from({ length: 1000 }, (_, i) => ({ ...songs[0], id: `m${i}`, title: `曲${i}` }));
    renderWith(table({ data: many }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    const before = rows();
    const body = document.querySelector('tbody')!;
    // 20 rows scrolled past the window's top edge.
    vi.spyOn(body, 'getBoundingClientRect').mockReturnValue({ top: -960 } as DOMRect);
    await act(async () => {
      window.dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    const after = rows();
    expect(Number(after[0].dataset.index)).toBe(Math.floor((960 - 320) / 48));
    expect(after[0].querySelector('.song-table__td--title')!.textContent).toBe('曲13');
    expect(Number(after[after.length - 1].dataset.index)).toBe(Math.ceil((960 + 768 + 320) / 48) - 1);
    // Rows that stayed in view keep their elements; rows that came in take those of rows that left.
    const stayed = before.slice(13);
    expect(after.slice(0, 10).every((row, i) => row === stayed[i])).toBe(true);
    expect(after.filter((row) => before.includes(row)).length).toBeGreaterThan(stayed.length);
  });

  it('an empty list shows the request state instead of the table', () => {
    const onRetry = vi.fn();
    const { rerender } = renderWith(table({ data: [], requestStatus: RequestStatus.Done }));
    expect(screen.getByText('暂无歌曲')).toBeTruthy();
    rerender(table({ data: [], requestStatus: RequestStatus.Error, errorDescription: '超时', onRetry }));
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(onRetry).toHaveBeenCalled();
    expect(screen.getByText('超时')).toBeTruthy();
  });

  it('hides the columns the configuration names, never the title', () => {
    appConfigClient.config = { 'normal.musicListHideColumns': ['duration', 'title', 'album'] };
    renderWith(table());
    const headers = Array.from(document.querySelectorAll('th')).map((th) => th.textContent);
    expect(headers).toEqual(['#', '标题', '歌手', '来源']);
    cleanup();
    renderWith(table({ hideColumns: [] }));
    expect(within(rows()[0]).getByText('3:20')).toBeTruthy();
  });
});

describe('drag sorting', () => {
  async function drag(from: HTMLElement, onto: Element | null) {
    vi.spyOn(document, 'elementFromPoint').mockReturnValue(onto);
    fireEvent.pointerDown(from, { clientX: 10, clientY: 100, button: 0, isPrimary: true });
    fireEvent.pointerMove(document, { clientX: 10, clientY: 103 });
    fireEvent.pointerMove(document, { clientX: 10, clientY: 180 });
    fireEvent.pointerUp(document, { clientX: 10, clientY: 180 });
    // The drag swallows clicks for a moment after the release, as it would the browser's own.
    await act(() => new Promise((resolve) => setTimeout(resolve, 80)));
  }

  it('dragging a selected row onto another reports the whole selection and the target', async () => {
    const onDragSortEnd = vi.fn();
    renderWith(table({ enableSelection: true, enableDragSort: true, onDragSortEnd }));
    fireEvent.click(rows()[1]);
    fireEvent.click(rows()[3], { ctrlKey: true });
    fireEvent.click(rows()[7], { ctrlKey: true });
    await drag(rows()[3], rows()[5].querySelector('td'));
    expect(onDragSortEnd).toHaveBeenCalledWith([1, 3, 7], 5);
  });

  it('dragging a row outside the selection selects it alone; dropping outside the rows does nothing', async () => {
    const onDragSortEnd = vi.fn();
    renderWith(table({ enableSelection: true, enableDragSort: true, onDragSortEnd }));
    fireEvent.click(rows()[0]);
    await drag(rows()[6], rows()[1]);
    expect(onDragSortEnd).toHaveBeenLastCalledWith([6], 1);
    expect(selectedTitles()).toEqual(['歌曲7']);
    await drag(rows()[6], null);
    expect(onDragSortEnd).toHaveBeenCalledOnce();
  });

  it.each([
    [
      'a selected row moves the whole selection',
      ['s2', 's4', 's8'],
      's4',
      's6',
      { movedIndices: [1, 3, 7], targetIndex: 5 },
    ],
    [
      'a row outside the selection moves alone',
      ['s2', 's4'],
      's7',
      's1',
      { movedIndices: [6], targetIndex: 0 },
    ],
    ['dropping on itself means nothing', ['s3'], 's3', 's3', null],
    ['dropping outside means nothing', [], 's3', null, null],
  ] as const)('%s', (_name, selected, active, over, expected) => {
    const ids = songs.map((song) => song.id);
    expect(dragSortResult(ids, new Set(selected), active, over)).toEqual(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    [3725, '1:02:05'],
    [65, '1:05'],
    [59.9, '0:59'],
    [0, '--:--'],
    [undefined, '--:--'],
    [Number.NaN, '--:--'],
    [-3, '--:--'],
  ])('%s -> %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('ListFooter', () => {
  it('offers a retry after an error and says when there is no more', () => {
    const onRetry = vi.fn();
    const { rerender, container } = renderWith(<ListFooter status={RequestStatus.Error} onRetry={onRetry} />);
    fireEvent.click(screen.getByRole('button', { name: '点击重试' }));
    expect(onRetry).toHaveBeenCalledOnce();
    rerender(<ListFooter status={RequestStatus.Done} />);
    expect(container.textContent).toBe('没有更多了');
    rerender(<ListFooter status={RequestStatus.Idle} />);
    expect(container.textContent).toBe('');
  });
});

describe('SheetHeader', () => {
  const sheet = {
    title: '夜曲',
    description: '很长的介绍',
    artist: '某人',
    worksNum: 12,
    platform: 'fixture',
  };

  it('offers read-more only when the description overflows its box', () => {
    renderWith(<SheetHeader musicSheet={sheet} />);
    expect(screen.queryByText('阅读更多')).toBeNull();
    expect(screen.getByText('某人 · 12 首歌曲')).toBeTruthy();
    cleanup();
    const scroll = vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(200);
    renderWith(<SheetHeader musicSheet={sheet} />);
    act(() => undefined);
    expect(screen.getByText('阅读更多')).toBeTruthy();
    scroll.mockRestore();
  });
});
