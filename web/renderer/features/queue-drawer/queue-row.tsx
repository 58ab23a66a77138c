import type { CSSProperties, KeyboardEvent, MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Play, X } from 'lucide-react';
import { isRadioItem, type SlimMusicItem } from '@infra/music-sheet';
import { cx } from '@web/styles';
import { platformDisplayName } from '@web/sources/plugin-manager';

export interface QueueRowProps {
  item: SlimMusicItem;
  rowId: string;
  position: number;
  current: boolean;
  onPlay: () => void;
  onRemove: () => void;
  onMenu: (event: MouseEvent) => void;
}

export function QueueRow({ item, rowId, position, current, onPlay, onRemove, onMenu }: QueueRowProps) {
  const { t } = useTranslation();
  const { setNodeRef, listeners, transform, transition, isDragging } = useSortable({ id: rowId });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition };
  const title = item.title ?? '';
  const detail = isRadioItem(item)
    ? t('radio.live')
    : [item.artist, item.platform && platformDisplayName(item.platform)].filter(Boolean).join(' · ');

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onPlay();
    } else if (event.key === 'Delete' || event.key === 'Backspace') {
      event.preventDefault();
      onRemove();
    }
  };

  return (
    <div
      ref={setNodeRef}
      style={style}
      role="option"
      aria-selected={current}
      tabIndex={0}
      data-key={rowId}
      className={cx('l-queue-drawer__row', current && 'is-current', isDragging && 'is-dragging')}
      {...listeners}
      onKeyDown={onKeyDown}
      onDoubleClick={onPlay}
      onContextMenu={onMenu}
    >
      <span className="l-queue-drawer__index">
        {current ? (
          <span className="l-queue-drawer__equalizer" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
        ) : (
          <>
            <span className="l-queue-drawer__number">{position}</span>
            <Play className="l-queue-drawer__play" aria-hidden="true" />
          </>
        )}
      </span>
      <span className="l-queue-drawer__text">
        <span className="l-queue-drawer__title">{title}</span>
        <span className="l-queue-drawer__detail">{detail}</span>
      </span>
      <button
        type="button"
        className="l-queue-drawer__remove"
        title={t('playback.remove_from_queue')}
        aria-label={t('playback.remove_item', { title, interpolation: { escapeValue: false } })}
        onPointerDown={(event) => event.stopPropagation()}
        onDoubleClick={(event) => event.stopPropagation()}
        onClick={onRemove}
      >
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
