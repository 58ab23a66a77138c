import { useTranslation } from 'react-i18next';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SheetHeader } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { useSongPages } from '../hooks';
import { useRouteItem, type SourceSheetItem } from './music-sheet-page';

export function AlbumPage() {
  const { t } = useTranslation();
  const item = useRouteItem<SourceSheetItem>('albumItem');
  const loader = useSongPages(item, 'getAlbumInfo', 'albumItem');
  if (!item) return null;
  const nothingYet = loader.items.length === 0 && loader.page <= 1;
  if (nothingYet && (loader.status === RequestStatus.Pending || loader.status === RequestStatus.Idle)) {
    return <StatusPlaceholder status={RequestStatus.Pending} />;
  }
  if (nothingYet && loader.status === RequestStatus.Error) {
    return (
      <StatusPlaceholder
        status={RequestStatus.Error}
        errorTitle={t('playlist.album_load_error')}
        onRetry={loader.retry}
      />
    );
  }
  return (
    <div className="p-browse p-album">
      <SheetHeader musicSheet={{ ...item, ...(loader.header ?? {}) }} />
      <SongListSection
        items={loader.items}
        status={loader.status}
        isEnd={loader.isEnd}
        onLoadMore={loader.loadMore}
        onRetry={loader.retry}
        searchPlaceholder={t('playlist.search_album_placeholder')}
      />
    </div>
  );
}
