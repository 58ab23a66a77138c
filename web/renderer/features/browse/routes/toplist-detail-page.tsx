import { useCallback, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useParams } from 'react-router';
import type { MusicItem } from '@infra/music-sheet';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SheetHeader, type SheetHeaderInfo } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { usePagedLoader, type PagedAnswer } from '../hooks';
import { useBrowseSources } from '../sources';

interface TopListItem extends SheetHeaderInfo {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

interface TopListDetailAnswer {
  topListItem?: Partial<TopListItem>;
  musicList?: MusicItem[];
  isEnd?: boolean;
}

export function TopListDetailPage() {
  const { t } = useTranslation();
  const sources = useBrowseSources();
  const routePlatform = useParams().platform;
  const given = (useLocation().state as { topListItem?: TopListItem } | null)?.topListItem;
  const item = useMemo(
    () => (given ? { ...given, platform: routePlatform || given.platform } : undefined),
    [given, routePlatform],
  );
  const identity = item ? `${item.platform}\u0000${String(item.id)}` : null;
  const load = useCallback(
    async (page: number): Promise<PagedAnswer<TopListItem, MusicItem>> => {
      const answer = await sources.callPluginMethod<TopListDetailAnswer | null>({
        platform: item!.platform,
        method: 'getTopListDetail',
        args: [item, page],
      });
      return {
        header: answer?.topListItem as TopListItem | undefined,
        items: answer?.musicList ?? [],
        isEnd: answer?.isEnd !== false,
      };
    },
    [sources, item],
  );
  const loader = usePagedLoader<TopListItem, MusicItem>(identity, item ? load : null);

  if (!item) {
    return (
      <div className="p-browse p-toplist-detail">
        <StatusPlaceholder
          status={RequestStatus.Error}
          errorTitle={t('toplist.missing_title')}
          errorDescription={t('toplist.missing_description')}
        />
      </div>
    );
  }

  return (
    <div className="p-browse p-toplist-detail">
      <SheetHeader musicSheet={{ ...item, ...(loader.header ?? {}) }} />
      <SongListSection
        items={loader.items}
        status={loader.status}
        isEnd={loader.isEnd}
        onLoadMore={loader.loadMore}
        onRetry={loader.retry}
        searchPlaceholder={t('toplist.search_placeholder')}
        enableSelection
      />
    </div>
  );
}
