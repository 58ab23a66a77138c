import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import type { MusicItem } from '@infra/music-sheet';
import { Chip, FeaturePlaceholder, RequestStatus, TabBar } from '@web/renderer/components';
import { MediaGrid, SongTable, type MediaGridItem } from '@web/renderer/components/lists';
import { ArtistGrid, type ArtistItem } from '../components';
import { favoriteStatusColumn, openMusicItemMenu, pickDelegate } from '../components';
import { browsePaths } from '../navigation';
import { delegateLabels, searchableByType } from '../plugin-lists';
import { SEARCH_TYPES, searchStore, type SearchCall, type SearchType } from '../search-store';
import { useBrowseSources } from '../sources';

const TYPE_LABELS: Record<SearchType, string> = {
  music: 'media.type_music',
  album: 'media.type_album',
  artist: 'media.type_artist',
  sheet: 'media.type_sheet',
};

function footerStatus(status: RequestStatus, isEnd: boolean): RequestStatus {
  if (isEnd) return RequestStatus.Done;
  return status === RequestStatus.Done ? RequestStatus.Idle : status;
}

export function SearchPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const query = useParams().query ?? '';
  const sources = useBrowseSources();
  const state = useSyncExternalStore(searchStore.subscribe, searchStore.getSnapshot);
  const callRef = useRef<SearchCall>(null!);
  useEffect(() => {
    callRef.current = (hash, text, page, type) =>
      sources.callPluginMethod({ hash, method: 'search', args: [text, page, type] });
  });
  const call: SearchCall = (...args) => callRef.current(...args);

  useEffect(() => {
    if (searchStore.getSnapshot().query !== query) searchStore.reset(query);
  }, [query]);

  const type = state.type;
  const delegates = useMemo(
    () => searchableByType(sources.plugins, sources.meta, type),
    [sources.plugins, sources.meta, type],
  );
  const labels = useMemo(() => delegateLabels(delegates), [delegates]);
  // Until the user picks a chip, the script in use searches, as it plays.
  const inUse = delegates.find(
    (delegate) => !!sources.activeSourceHash && delegate.sourceHash === sources.activeSourceHash,
  );
  const chosen = pickDelegate(delegates, state.chosen[type] ?? inUse?.hash);
  const hash = chosen?.hash;
  const chips = useRef<HTMLDivElement>(null);
  useEffect(() => {
    chips.current?.querySelector('.is-active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [hash]);

  useEffect(() => {
    if (!hash || state.query !== query) return;
    const entry = searchStore.entry(type, hash);
    if (entry.query === query && (entry.data.length > 0 || entry.status !== RequestStatus.Idle)) return;
    void searchStore.search(call, query, type, hash);
    // `call` reads the latest sources through a ref.
  }, [query, type, hash, state.query]);

  const entry = hash ? searchStore.entry(type, hash) : null;

  const body = () => {
    if (!hash || !entry) return <FeaturePlaceholder feature={t('common.search')} />;
    const retry = () => void searchStore.search(call, query, type, hash);
    const more = () => void searchStore.loadMore(call, type, hash);
    if (type === 'music') {
      const songs = entry.data as MusicItem[];
      return (
        <SongTable
          data={songs}
          requestStatus={entry.status}
          errorDescription={entry.errorMessage}
          onRetry={retry}
          enableSelection
          statusColumn={favoriteStatusColumn}
          doubleClickBehavior="normal"
          onRowContextMenu={(info, event) => openMusicItemMenu(event, info.selectedItems)}
          enableLoadMore={songs.length > 0}
          loadMoreStatus={footerStatus(entry.status, entry.isEnd)}
          onLoadMore={() => {
            if (!entry.isEnd) more();
          }}
          onLoadMoreRetry={more}
        />
      );
    }
    if (type === 'artist') {
      return (
        <ArtistGrid
          data={entry.data as ArtistItem[]}
          status={entry.status}
          isEnd={entry.isEnd}
          onOpen={(artist) =>
            navigate(browsePaths.artist(artist.platform, artist.id), { state: { artistItem: artist } })
          }
          onLoadMore={more}
          onRetry={retry}
        />
      );
    }
    const items = entry.data as MediaGridItem[];
    const open = (item: MediaGridItem) =>
      type === 'album'
        ? navigate(browsePaths.album(item.platform, item.id), { state: { albumItem: item } })
        : navigate(browsePaths.musicSheet(item.platform, item.id), { state: { sheetItem: item } });
    return (
      <MediaGrid
        data={items}
        onItemClick={open}
        requestStatus={entry.status}
        onRetry={retry}
        errorTitle={entry.errorMessage}
        emptyTitle={t(type === 'album' ? 'search.empty_album' : 'search.empty_sheet')}
        enableLoadMore={items.length > 0}
        loadMoreStatus={footerStatus(entry.status, entry.isEnd)}
        onLoadMore={() => {
          if (!entry.isEnd) more();
        }}
        onLoadMoreRetry={more}
      />
    );
  };

  return (
    <div className="p-browse p-search">
      <h1 className="p-browse__title">
        「{query}」{t('search.result_title')}
      </h1>
      <TabBar
        items={SEARCH_TYPES.map((key) => ({ key, label: t(TYPE_LABELS[key]) }))}
        activeKey={type}
        onChange={(key) => searchStore.setType(key as SearchType)}
      />
      {delegates.length > 0 && (
        <div className="p-browse__chips p-search__chips" ref={chips}>
          {delegates.map((delegate) => (
            <Chip
              key={delegate.hash}
              label={labels.get(delegate.hash)}
              title={labels.get(delegate.hash)}
              active={delegate.hash === hash}
              onClick={() => searchStore.choose(type, delegate.hash)}
            />
          ))}
        </div>
      )}
      <div className="p-browse__body">{body()}</div>
    </div>
  );
}
