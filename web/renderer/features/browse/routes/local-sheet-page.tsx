import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { Heart, ListMusic } from 'lucide-react';
import { FAVORITE_SHEET_ID, type MusicItem } from '@infra/music-sheet';
import { Button, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { musicSheetClient, useAppConfig, useOpenSheetSongs, useSheetMeta } from '@web/renderer/clients';
import { SheetHeader, SongTable, SongToolbar, useListPlayback } from '@web/renderer/components/lists';
import { favoriteStatusColumn, openMusicItemMenu } from '../components';
import { useFiltered } from '../hooks';
import { reorderAfterDrop } from '../sheet-order';

function useOpenSheet(id: string) {
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setFailed(false);
    musicSheetClient.openSheet(id).catch((error: unknown) => {
      console.error('[localSheet] open failed:', error);
      if (current) setFailed(true);
    });
    return () => {
      current = false;
    };
  }, [id, attempt]);
  return { failed, retry: () => setAttempt((n) => n + 1) };
}

// A new user's first screen is the empty "我喜欢": point to where songs come from.
function EmptySheetHint() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="p-local-sheet__hint">
      <p>{t('playlist.empty_sheet_hint')}</p>
      <div className="p-local-sheet__hint-actions">
        <Button variant="secondary" size="sm" onClick={() => navigate('/local-music')}>
          {t('playlist.go_local_music')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => navigate('/plugin-manager')}>
          {t('playlist.go_plugin_manager')}
        </Button>
      </div>
    </div>
  );
}

export function LocalSheetPage() {
  const { t } = useTranslation();
  const id = useParams().id ?? '';
  const playback = useListPlayback();
  const meta = useSheetMeta(id);
  const { list, loading } = useOpenSheetSongs(id);
  const { failed, retry } = useOpenSheet(id);
  const [caseSensitive] = useAppConfig<boolean>('playMusic.caseSensitiveInSearch');
  const [clickBehavior] = useAppConfig<string>('playMusic.clickMusicList');
  const [filter, setFilter] = useState('');
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const { list: shown, active: filtering } = useFiltered(list, filter, caseSensitive === true);

  // Another sheet starts with no filter; a new filter starts with no selection.
  const [seen, setSeen] = useState({ id, filter });
  if (seen.id !== id || seen.filter !== filter) {
    setSeen({ id, filter: seen.id !== id ? '' : filter });
    if (seen.id !== id) setFilter('');
    setSelected(new Set());
  }

  const onDragSortEnd = useCallback(
    (moved: number[], target: number) => {
      musicSheetClient.updateMusicOrder(id, reorderAfterDrop(list, moved, target));
    },
    [id, list],
  );

  if (failed) {
    return (
      <StatusPlaceholder
        status={RequestStatus.Error}
        errorTitle={t('playlist.local_load_error')}
        onRetry={retry}
      />
    );
  }

  const isFavorite = id === FAVORITE_SHEET_ID;
  const title = isFavorite ? t('media.default_favorite_sheet_name') : (meta?.title ?? '');
  const playAll = () => {
    if (shown.length === 0) return;
    playback.playMusicList(shown, shown[0], filtering ? null : id);
  };
  const onDoubleClick = ({ item }: { item: MusicItem }) => {
    if (clickBehavior !== 'replace') playback.playMusic(item);
    else if (filtering) playback.playMusicList(shown, item);
    else playback.playMusicList(list, item, id);
  };

  return (
    <div className="p-browse p-local-sheet">
      <SheetHeader
        hideSourceBadge
        placeholderIcon={isFavorite ? <Heart /> : <ListMusic />}
        musicSheet={{
          title,
          artwork: meta?.artwork ?? meta?.latestArtwork ?? null,
          description: meta?.description ?? undefined,
          worksNum: list.length,
        }}
      />
      <SongToolbar
        searchPlaceholder={t('playlist.search_sheet_placeholder')}
        searchValue={filter}
        onSearchChange={setFilter}
        onPlayAll={playAll}
        playAllDisabled={shown.length === 0}
      />
      {list.length === 0 && !loading ? (
        <>
          <StatusPlaceholder
            status={RequestStatus.Done}
            isEmpty
            emptyIcon={isFavorite ? <Heart /> : undefined}
            emptyTitle={t('playlist.local_empty_title')}
            emptyDescription={t('playlist.local_empty_description')}
          />
          <EmptySheetHint />
        </>
      ) : (
        <SongTable
          data={shown}
          requestStatus={loading ? RequestStatus.Pending : RequestStatus.Done}
          enableSelection
          selectedIds={selected}
          onSelectionChange={setSelected}
          enableDragSort={!filtering}
          onDragSortEnd={onDragSortEnd}
          statusColumn={favoriteStatusColumn}
          onRowDoubleClick={onDoubleClick}
          onRowContextMenu={(info, event) => openMusicItemMenu(event, info.selectedItems, id)}
        />
      )}
    </div>
  );
}
