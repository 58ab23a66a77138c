import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import type { MusicItem } from '@infra/music-sheet';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SheetHeader } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { usePagedLoader, type PagedAnswer } from '../hooks';
import { useBrowseSources } from '../sources';
import { useRouteItem, type SourceSheetItem } from './music-sheet-page';

interface AlbumAnswer {
  albumItem?: Partial<SourceSheetItem>;
  musicList?: MusicItem[];
  isEnd?: boolean;
}

export function AlbumPage() {
  const { t } = useTranslation();
  const sources = useBrowseSources();
  const item = useRouteItem<SourceSheetItem>('albumItem');
  const identity = item ? `${item.platform}\u0000${String(item.id)}` : null;
  const load = useCallback(
    async (page: number): Promise<PagedAnswer<SourceSheetItem, MusicItem>> => {
      const answer = await sources.callPluginMethod<AlbumAnswer | null>({
        platform: item!.platform,
        method: 'getAlbumInfo',
        args: [item, page],
      });
      return {
        header: answer?.albumItem as SourceSheetItem | undefined,
        items: answer?.musicList ?? [],
        isEnd: answer?.isEnd !== false,
      };
    },
    [sources, item],
  );
  const loader = usePagedLoader<SourceSheetItem, MusicItem>(identity, item ? load : null);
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
