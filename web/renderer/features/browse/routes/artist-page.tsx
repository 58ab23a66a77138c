import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { UserRound } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import type { MusicItem } from '@infra/music-sheet';
import { Badge, RequestStatus, TabBar } from '@web/renderer/components';
import { MediaGrid, artworkOf, type MediaGridItem } from '@web/renderer/components/lists';
import { SongListSection } from '../components';
import { usePagedLoader, type PagedAnswer } from '../hooks';
import { browsePaths } from '../navigation';
import { useBrowseSources } from '../sources';
import { useRouteItem } from './music-sheet-page';
import { platformDisplayName } from '@web/sources/plugin-manager';

interface ArtistItem extends MediaGridItem {
  name?: string;
  avatar?: string;
  description?: string;
  fans?: number;
}

type WorkType = 'music' | 'album';
const CLAMP_CHARS = 60;

function useArtistWorks<T>(artist: ArtistItem | null, type: WorkType, active: boolean) {
  const sources = useBrowseSources();
  const identity = artist && active ? `${artist.platform}\u0000${String(artist.id)}\u0000${type}` : null;
  const load = useCallback(
    async (page: number): Promise<PagedAnswer<never, T>> => {
      const answer = await sources.callPluginMethod<{ isEnd?: boolean; data?: T[] } | null>({
        platform: artist!.platform,
        method: 'getArtistWorks',
        args: [artist, page, type],
      });
      return { items: answer?.data ?? [], isEnd: answer?.isEnd !== false };
    },
    [sources, artist, type],
  );
  return usePagedLoader<never, T>(identity, artist ? load : null);
}

function ArtistHeader({ artist }: { artist: ArtistItem }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(false);
  const avatar = pictureAddress(artist.avatar || artworkOf(artist));
  const description = artist.description ?? '';
  const long = description.length > CLAMP_CHARS;
  return (
    <header className="p-artist__header">
      <span className="p-browse__avatar p-artist__avatar">
        {avatar ? <img src={avatar} alt="" /> : <UserRound />}
      </span>
      <div className="p-artist__info">
        <Badge variant="filled">{platformDisplayName(artist.platform)}</Badge>
        <h1 className="p-browse__title">{artist.name || t('media.unknown_artist')}</h1>
        {description && (
          <p className={expanded || !long ? 'p-artist__description' : 'p-artist__description is-clamped'}>
            {description}
            {long && (
              <button type="button" className="p-artist__toggle" onClick={() => setExpanded(!expanded)}>
                {expanded ? t('common.collapse') : t('common.expand')}
              </button>
            )}
          </p>
        )}
        {typeof artist.fans === 'number' && (
          <p className="p-artist__fans">
            {artist.fans} {t('media.fans')}
          </p>
        )}
      </div>
    </header>
  );
}

export function ArtistPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const artist = useRouteItem<ArtistItem>('artistItem');
  const [tab, setTab] = useState<WorkType>('music');
  const [albumShown, setAlbumShown] = useState(false);
  const music = useArtistWorks<MusicItem>(artist, 'music', true);
  const albums = useArtistWorks<MediaGridItem>(artist, 'album', albumShown);
  if (!artist) return null;
  return (
    <div className="p-browse p-artist">
      <ArtistHeader artist={artist} />
      <TabBar
        items={[
          { key: 'music', label: t('media.type_music') },
          { key: 'album', label: t('media.type_album') },
        ]}
        activeKey={tab}
        onChange={(key) => {
          setTab(key as WorkType);
          if (key === 'album') setAlbumShown(true);
        }}
      />
      {tab === 'music' ? (
        <SongListSection
          items={music.items}
          status={music.status}
          isEnd={music.isEnd}
          onLoadMore={music.loadMore}
          onRetry={music.retry}
          hideSearch
          hideAddToSheet
          errorTitle={t('playlist.artist_music_error')}
        />
      ) : (
        <MediaGrid
          data={albums.items}
          requestStatus={albums.status === RequestStatus.Idle ? RequestStatus.Pending : albums.status}
          onRetry={albums.retry}
          emptyTitle={t('playlist.artist_empty_album')}
          onItemClick={(album) =>
            navigate(browsePaths.album(album.platform, album.id), { state: { albumItem: album } })
          }
          enableLoadMore={!albums.isEnd && albums.items.length > 0}
          loadMoreStatus={albums.status === RequestStatus.Done ? RequestStatus.Idle : albums.status}
          onLoadMore={albums.loadMore}
          onLoadMoreRetry={albums.retry}
        />
      )}
    </div>
  );
}
