import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Heart } from 'lucide-react';
import { useLocation, useParams } from 'react-router';
import { Button } from '@web/renderer/components';
import { musicSheetClient, useIsSheetStarred } from '@web/renderer/clients';
import { SheetHeader, type SheetHeaderInfo } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { useSongPages } from '../hooks';

export interface SourceSheetItem extends SheetHeaderInfo {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

// The item a source page shows: what navigation handed over, with platform and id from the address.
export function useRouteItem<T extends { platform: string; id: string | number }>(
  stateKey: string,
): T | null {
  const params = useParams();
  const state = useLocation().state as Record<string, T | undefined> | null;
  const given = state?.[stateKey];
  return useMemo(() => {
    const platform = params.platform ?? given?.platform;
    const id = params.id ?? given?.id;
    if (!platform || id === undefined) return null;
    return { ...(given ?? {}), platform, id } as T;
  }, [given, params.platform, params.id]);
}

function StarButton({ sheet }: { sheet: SourceSheetItem }) {
  const { t } = useTranslation();
  const starred = useIsSheetStarred(sheet);
  return (
    <Button
      variant="secondary"
      className={starred ? 'p-browse__starred' : undefined}
      icon={<Heart fill={starred ? 'currentColor' : 'none'} />}
      onClick={() =>
        void (
          starred ? musicSheetClient.unstarMusicSheet(sheet) : musicSheetClient.starMusicSheet(sheet)
        ).catch((error: unknown) => console.error('[browse] star failed:', error))
      }
    >
      {starred ? t('playlist.unstar') : t('playlist.star')}
    </Button>
  );
}

export function MusicSheetPage() {
  const { t } = useTranslation();
  const item = useRouteItem<SourceSheetItem>('sheetItem');
  const loader = useSongPages(item, 'getMusicSheetInfo', 'sheetItem');
  if (!item) return null;
  const sheet = { ...item, ...(loader.header ?? {}) };
  return (
    <div className="p-browse p-source-sheet">
      <SheetHeader musicSheet={sheet} />
      <SongListSection
        items={loader.items}
        status={loader.status}
        isEnd={loader.isEnd}
        onLoadMore={loader.loadMore}
        onRetry={loader.retry}
        searchPlaceholder={t('playlist.search_sheet_placeholder')}
        enableSelection
        toolbarExtra={<StarButton sheet={sheet} />}
      />
    </div>
  );
}
