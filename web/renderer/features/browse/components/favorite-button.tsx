import { Heart } from 'lucide-react';
import type { MusicItem } from '@infra/music-sheet';
import { musicSheetClient, useIsFavorite, useLabel } from '@web/renderer/clients';
import { DownloadButton } from '@web/renderer/components';
import { cx } from '@web/styles';

// The same icon elements for every row: a row brought into view for another song keeps its icon
// without rendering it again.
const HEART_FILLED = <Heart aria-hidden="true" fill="currentColor" />;
const HEART_EMPTY = <Heart aria-hidden="true" fill="none" />;

// The heart in a song row: adds the song to or removes it from "我喜欢".
export function FavoriteButton({ item }: { item: MusicItem }) {
  const favorite = useIsFavorite(item);
  const label = useLabel(favorite ? 'playlist.unstar' : 'playlist.star');
  return (
    <button
      type="button"
      className={cx('p-browse__favorite', favorite && 'is-active')}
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
      {favorite ? HEART_FILLED : HEART_EMPTY}
    </button>
  );
}

// The status column of a source's song list: the favourite heart and the download mark.
export function favoriteStatusColumn(item: MusicItem) {
  return (
    <span className="p-browse__status">
      <FavoriteButton item={item} />
      <DownloadButton item={item} size="sm" />
    </span>
  );
}
