import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MusicItem } from '@infra/music-sheet';
import { musicSheetClient, useAppConfig, useOpenSheetSongs } from '@web/renderer/clients';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SongTable, SongToolbar, useListPlayback } from '@web/renderer/components/lists';
import {
  openSongMenu,
  songStatusColumn,
  useHiddenColumns,
  useListSelection,
  useSongSearch,
} from '../library-shared';

export const DOWNLOADED_SHEET_ID = '__downloaded__';

function useDownloadedSheet() {
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    musicSheetClient.openSheet(DOWNLOADED_SHEET_ID).then(
      () => {
        if (current) setFailed(false);
      },
      (error: unknown) => {
        console.error('[download] open downloaded sheet failed:', error);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [attempt]);
  return { failed, retry: () => setAttempt((n) => n + 1) };
}

export function CompletedList() {
  const { t } = useTranslation();
  const { failed, retry } = useDownloadedSheet();
  const songs = useOpenSheetSongs(DOWNLOADED_SHEET_ID);
  const list = songs.list as MusicItem[];
  const loading = songs.loading;
  const playback = useListPlayback();
  const hidden = useHiddenColumns();
  const [caseSensitive] = useAppConfig<boolean>('playMusic.caseSensitiveInSearch');
  const [clickBehavior] = useAppConfig<string>('playMusic.clickMusicList');
  const [search, setSearch] = useState('');
  const { list: shown, searching } = useSongSearch(list, search, caseSensitive === true);
  const [selected, setSelected] = useListSelection(search);

  if (failed) return <StatusPlaceholder status={RequestStatus.Error} onRetry={retry} />;

  const onDoubleClick = ({ item }: { item: MusicItem }) => {
    if (clickBehavior !== 'replace') playback.playMusic(item);
    else if (searching) playback.playMusicList(shown, item, DOWNLOADED_SHEET_ID);
    else playback.playMusicList(list, item, DOWNLOADED_SHEET_ID);
  };

  return (
    <>
      <SongToolbar
        searchPlaceholder={t('download.search_placeholder')}
        searchValue={search}
        onSearchChange={setSearch}
        disabled={list.length === 0}
        onPlayAll={() => {
          if (shown.length > 0) playback.playMusicList(shown, shown[0], DOWNLOADED_SHEET_ID);
        }}
      />
      {list.length === 0 && !loading ? (
        <StatusPlaceholder status={RequestStatus.Done} isEmpty emptyTitle={t('download.empty_completed')} />
      ) : (
        <SongTable
          data={shown}
          requestStatus={loading ? RequestStatus.Pending : RequestStatus.Done}
          enableSelection
          selectedIds={selected}
          onSelectionChange={setSelected}
          hideColumns={hidden}
          statusColumn={songStatusColumn}
          onRowDoubleClick={onDoubleClick}
          onRowContextMenu={(info, event) => openSongMenu(event, info.selectedItems, DOWNLOADED_SHEET_ID)}
        />
      )}
    </>
  );
}
