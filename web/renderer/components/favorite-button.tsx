import { useRef, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Heart } from 'lucide-react';
import { isRadioItem, type MusicItem } from '@infra/music-sheet';
import { cx } from '@web/styles';
import { musicSheetClient, radioFavourites, useIsFavorite, useIsRadioFavourite } from '@web/renderer/clients';
import './favorite-button.css';

const RECLICK_GUARD_MS = 300;

export interface FavoriteButtonProps {
  item: MusicItem;
  size?: 'sm' | 'md' | 'lg';
}

/** Adds the item to or removes it from the favourites sheet. Radio stations keep their own list. */
export function FavoriteButton({ item, size = 'md' }: FavoriteButtonProps) {
  const { t } = useTranslation();
  const radio = isRadioItem(item);
  const sheetFavourite = useIsFavorite(item);
  const radioFavourite = useIsRadioFavourite(radio ? item : null);
  const active = radio ? radioFavourite : sheetFavourite;
  const lastClick = useRef(0);
  const label = radio
    ? t(active ? 'radio.remove_favorite' : 'radio.add_favorite')
    : t(active ? 'playlist.remove_from_favorites' : 'playlist.add_to_favorites');
  const onClick = (event: MouseEvent) => {
    event.stopPropagation();
    const now = Date.now();
    if (now - lastClick.current < RECLICK_GUARD_MS) return;
    lastClick.current = now;
    if (radio) void radioFavourites.toggleRadioFavorite(item);
    else if (active) musicSheetClient.removeMusicFromFavorite([item]);
    else musicSheetClient.addMusicToFavorite([item]);
  };
  return (
    <button
      type="button"
      className={cx('favorite-button', `favorite-button--${size}`, active && 'is-active')}
      aria-pressed={active}
      aria-label={label}
      title={label}
      onClick={onClick}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      <Heart fill={active ? 'currentColor' : 'none'} />
    </button>
  );
}
