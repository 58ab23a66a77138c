import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useParams } from 'react-router';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { SheetHeader, type SheetHeaderInfo } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { useSongPages } from '../hooks';

interface TopListItem extends SheetHeaderInfo {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

export function TopListDetailPage() {
  const { t } = useTranslation();
  const routePlatform = useParams().platform;
  const given = (useLocation().state as { topListItem?: TopListItem } | null)?.topListItem;
  const item = useMemo(
    () => (given ? { ...given, platform: routePlatform || given.platform } : undefined),
    [given, routePlatform],
  );
  const loader = useSongPages(item, 'getTopListDetail', 'topListItem');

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
        errorTitle={loader.errorMessage}
        searchPlaceholder={t('toplist.search_placeholder')}
        enableSelection
      />
    </div>
  );
}
