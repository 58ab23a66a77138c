import { useTranslation } from 'react-i18next';
import { CircleCheck, Heart } from 'lucide-react';
import type { MusicItem } from '@infra/music-sheet';
import { musicSheetClient, useDownloaded, useIsFavorite } from '@web/renderer/clients';
import { cx } from '@web/styles';
import './library-shared.css';

// The status cell of a song row: the heart that adds it to or takes it out of "我喜欢", and a
// mark when the song is downloaded.
function SongStatus({ item }: { item: MusicItem }) {
  const { t } = useTranslation();
  const favorite = useIsFavorite(item);
  const downloaded = useDownloaded(item);
  const label = favorite ? t('playlist.remove_from_favorites') : t('playlist.add_to_favorites');
  return (
    <span className="song-status">
      <button
        type="button"
        className={cx('song-status__favorite', favorite && 'is-active')}
        aria-label={label}
        aria-pressed={favorite}
        title={label}
        onClick={(event) => {
          event.stopPropagation();
          if (favorite) musicSheetClient.removeMusicFromFavorite([item]);
          else musicSheetClient.addMusicToFavorite([item]);
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        <Heart aria-hidden="true" fill={favorite ? 'currentColor' : 'none'} />
      </button>
      {downloaded && (
        <span className="song-status__downloaded" title={t('common.downloaded')}>
          <CircleCheck aria-label={t('common.downloaded')} />
        </span>
      )}
    </span>
  );
}

export function songStatusColumn(item: MusicItem) {
  return <SongStatus item={item} />;
}
