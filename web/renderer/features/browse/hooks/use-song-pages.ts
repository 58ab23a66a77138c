import { useCallback } from 'react';
import type { MusicItem } from '@infra/music-sheet';
import { useBrowseSources } from '../sources';
import { usePagedLoader, type PagedLoader } from './use-paged-loader';

interface SourceItem {
  platform: string;
  id: string | number;
}

/**
 * The songs of an album, a source's sheet or a toplist, page by page, from the source method that
 * answers them under `musicList` with the item's own details under `headerKey`.
 */
export function useSongPages<H extends SourceItem>(
  item: H | null | undefined,
  method: string,
  headerKey: string,
): PagedLoader<H, MusicItem> {
  const sources = useBrowseSources();
  const identity = item ? `${item.platform}\u0000${String(item.id)}` : null;
  const load = useCallback(
    async (page: number) => {
      const answer = await sources.callPluginMethod<Record<string, unknown> | null>({
        platform: item!.platform,
        method,
        args: [item, page],
      });
      return {
        header: answer?.[headerKey] as H | undefined,
        items: (answer?.musicList as MusicItem[] | undefined) ?? [],
        isEnd: answer?.isEnd !== false,
      };
    },
    [sources, item, method, headerKey],
  );
  return usePagedLoader<H, MusicItem>(identity, item ? load : null);
}
