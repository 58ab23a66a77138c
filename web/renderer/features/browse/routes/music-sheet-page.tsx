import { useCallback, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Heart } from 'lucide-react';
import { useLocation, useParams } from 'react-router';
import type { MusicItem } from '@infra/music-sheet';
import { Button } from '@web/renderer/components';
import { musicSheetClient, useIsSheetStarred } from '@web/renderer/clients';
import { SheetHeader, type SheetHeaderInfo } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { usePagedLoader, type PagedAnswer } from '../hooks';
import { useBrowseSources } from '../sources';

export interface SourceSheetItem extends SheetHeaderInfo {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

interface SheetAnswer {
  sheetItem?: Partial<SourceSheetItem>;
  musicList?: MusicItem[];
  isEnd?: boolean;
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
  const sources = useBrowseSources();
  const item = useRouteItem<SourceSheetItem>('sheetItem');
  const identity = item ? `${item.platform}\u0000${String(item.id)}` : null;
  const load = useCallback(
    async (page: number): Promise<PagedAnswer<SourceSheetItem, MusicItem>> => {
      const answer = await sources.callPluginMethod<SheetAnswer | null>({
        platform: item!.platform,
        method: 'getMusicSheetInfo',
        args: [item, page],
      });
      return {
        header: answer?.sheetItem as SourceSheetItem | undefined,
        items: answer?.musicList ?? [],
        isEnd: answer?.isEnd !== false,
      };
    },
    [sources, item],
  );
  const loader = usePagedLoader<SourceSheetItem, MusicItem>(identity, item ? load : null);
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
