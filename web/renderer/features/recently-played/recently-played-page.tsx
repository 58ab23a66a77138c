import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { History, Trash2 } from 'lucide-react';
import type { MusicItem } from '@infra/music-sheet';
import { RECENTLY_PLAYED_SHEET_ID, clearRecentlyPlayed, useRecentlyPlayed } from '@web/renderer/clients';
import { Button, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SongTable, SongToolbar, useListPlayback } from '@web/renderer/components/lists';
import { openModal } from '@web/renderer/overlays';
import {
  openSongMenu,
  songStatusColumn,
  useHiddenColumns,
  useListSelection,
  useSongSearch,
} from '../library-shared';

export function RecentlyPlayedPage() {
  const { t } = useTranslation();
  const history = useRecentlyPlayed() as unknown as MusicItem[];
  const playback = useListPlayback();
  const hidden = useHiddenColumns();
  const [search, setSearch] = useState('');
  const { list, searching } = useSongSearch(history, search);
  const [selected, setSelected] = useListSelection(search);

  const askToClear = () =>
    openModal('ConfirmModal', {
      title: t('history.clear_confirm_title'),
      message: t('history.clear_confirm_desc', { count: history.length }),
      confirmText: t('history.clear_confirm_btn'),
      confirmDanger: true,
      onConfirm: () => clearRecentlyPlayed(),
    });

  return (
    <div className="library-page p-recently-played">
      <div className="library-page__header">
        <div>
          <h2 className="library-page__title">{t('history.title')}</h2>
          <p className="library-page__subtitle">{t('history.total_count', { count: history.length })}</p>
        </div>
      </div>
      <SongToolbar
        searchPlaceholder={t('history.search_placeholder')}
        searchValue={search}
        onSearchChange={setSearch}
        disabled={history.length === 0}
        onPlayAll={() => {
          if (list.length > 0)
            playback.playMusicList(list, list[0], searching ? null : RECENTLY_PLAYED_SHEET_ID);
        }}
      >
        <Button variant="secondary" icon={<Trash2 />} disabled={history.length === 0} onClick={askToClear}>
          {t('history.clear')}
        </Button>
      </SongToolbar>
      {history.length === 0 ? (
        <StatusPlaceholder
          status={RequestStatus.Done}
          isEmpty
          emptyIcon={<History />}
          emptyTitle={t('history.empty_title')}
          emptyDescription={t('history.empty_desc')}
        />
      ) : (
        <SongTable
          data={list}
          enableSelection
          selectedIds={selected}
          onSelectionChange={setSelected}
          hideColumns={hidden}
          statusColumn={songStatusColumn}
          onRowContextMenu={(info, event) =>
            openSongMenu(event, info.selectedItems, RECENTLY_PLAYED_SHEET_ID)
          }
        />
      )}
    </div>
  );
}
