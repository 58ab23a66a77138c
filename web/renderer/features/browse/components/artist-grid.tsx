import { useTranslation } from 'react-i18next';
import { UserRound } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import {
  ListFooter,
  artworkOf,
  mediaKey,
  useNearViewport,
  type MediaGridItem,
} from '@web/renderer/components/lists';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';

export interface ArtistItem extends MediaGridItem {
  name?: string;
  avatar?: string;
  fans?: number;
}

export interface ArtistGridProps {
  data: readonly ArtistItem[];
  status: RequestStatus;
  isEnd: boolean;
  onOpen: (artist: ArtistItem) => void;
  onLoadMore: () => void;
  onRetry: () => void;
}

function avatarOf(artist: ArtistItem): string | null {
  return pictureAddress(
    typeof artist.avatar === 'string' && artist.avatar !== '' ? artist.avatar : artworkOf(artist),
  );
}

export function ArtistGrid({ data, status, isEnd, onOpen, onLoadMore, onRetry }: ArtistGridProps) {
  const { t } = useTranslation();
  const sentinel = useNearViewport(
    () => {
      if (status !== RequestStatus.Pending) onLoadMore();
    },
    !isEnd && data.length > 0,
  );
  if (data.length === 0) {
    return (
      <StatusPlaceholder
        status={status === RequestStatus.Idle ? RequestStatus.Done : status}
        isEmpty
        errorTitle={t('search.artist_error')}
        onRetry={onRetry}
        emptyTitle={t('search.empty_artist')}
      />
    );
  }
  return (
    <div>
      <div className="p-browse__artist-grid">
        {data.map((artist) => {
          const avatar = avatarOf(artist);
          return (
            <button
              key={mediaKey(artist)}
              type="button"
              className="p-browse__artist-card"
              onClick={() => onOpen(artist)}
            >
              <span className="p-browse__avatar">{avatar ? <img src={avatar} alt="" /> : <UserRound />}</span>
              <span className="p-browse__artist-name">
                {artist.name ?? artist.title ?? t('media.unknown_artist')}
              </span>
              {typeof artist.fans === 'number' && (
                <span className="p-browse__artist-fans">
                  {artist.fans}
                  {t('media.fans_suffix')}
                </span>
              )}
            </button>
          );
        })}
      </div>
      {!isEnd && <div ref={sentinel} className="media-grid__sentinel" aria-hidden="true" />}
      <ListFooter
        status={isEnd ? RequestStatus.Done : status === RequestStatus.Done ? RequestStatus.Idle : status}
        onRetry={onLoadMore}
      />
    </div>
  );
}
