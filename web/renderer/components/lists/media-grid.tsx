import { useEffect, useRef, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { pictureAddress } from '@infra/index';
import { ImageOff, Play } from 'lucide-react';
import { RequestStatus } from '../request-status';
import { StatusPlaceholder } from '../status-placeholder';
import { ListFooter } from './list-footer';
import './lists.css';

export interface MediaGridItem {
  platform: string;
  id: string | number;
  title?: string;
  artist?: string;
  artwork?: string | null;
  coverImg?: string | null;
  [field: string]: unknown;
}

export interface MediaGridProps<T extends MediaGridItem = MediaGridItem> {
  data: readonly T[];
  onItemClick?: (item: T) => void;
  onItemContextMenu?: (item: T, event: MouseEvent<HTMLElement>) => void;
  onPlayClick?: (item: T) => void;
  getSubtitle?: (item: T) => ReactNode;
  requestStatus?: RequestStatus;
  onRetry?: () => void;
  errorTitle?: ReactNode;
  emptyTitle?: ReactNode;
  emptyIcon?: ReactNode;
  enableLoadMore?: boolean;
  loadMoreStatus?: RequestStatus;
  onLoadMore?: () => void;
  onLoadMoreRetry?: () => void;
  placeholderIcon?: ReactNode;
}

const SENTINEL_MARGIN = '200px';

export function artworkOf(item: MediaGridItem): string | null {
  const value = item.artwork ?? item.coverImg;
  return typeof value === 'string' && value !== '' ? value : null;
}

export function mediaKey(item: { platform: string; id: string | number }): string {
  return `${item.platform}\u0000${String(item.id)}`;
}

// Calls `onNear` whenever the sentinel comes within reach of the viewport.
export function useNearViewport(onNear: () => void, enabled: boolean) {
  const ref = useRef<HTMLDivElement>(null);
  const latest = useRef(onNear);
  useEffect(() => {
    latest.current = onNear;
  });
  useEffect(() => {
    const node = ref.current;
    if (!enabled || !node || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) latest.current();
      },
      { rootMargin: SENTINEL_MARGIN },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [enabled]);
  return ref;
}

export function MediaGrid<T extends MediaGridItem = MediaGridItem>(props: MediaGridProps<T>) {
  const { t } = useTranslation();
  const { data, enableLoadMore = false, loadMoreStatus = RequestStatus.Done } = props;
  const sentinel = useNearViewport(
    () => {
      if (loadMoreStatus !== RequestStatus.Pending) props.onLoadMore?.();
    },
    enableLoadMore && data.length > 0,
  );

  if (data.length === 0) {
    const status = props.requestStatus ?? RequestStatus.Done;
    return (
      <StatusPlaceholder
        status={status === RequestStatus.Idle ? RequestStatus.Done : status}
        isEmpty
        errorTitle={props.errorTitle}
        onRetry={props.onRetry}
        emptyTitle={props.emptyTitle ?? t('status.empty')}
        emptyIcon={props.emptyIcon}
      />
    );
  }

  return (
    <div className="media-grid-wrap">
      <div className="media-grid">
        {data.map((item) => {
          const artwork = pictureAddress(artworkOf(item));
          const title = String(item.title ?? '');
          return (
            <div
              key={mediaKey(item)}
              className="media-card"
              role="button"
              tabIndex={0}
              onClick={() => props.onItemClick?.(item)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') props.onItemClick?.(item);
              }}
              onContextMenu={
                props.onItemContextMenu
                  ? (event) => {
                      event.preventDefault();
                      props.onItemContextMenu?.(item, event);
                    }
                  : undefined
              }
            >
              <div className="media-card__cover">
                {artwork ? (
                  <img src={artwork} alt="" loading="lazy" draggable={false} />
                ) : (
                  <span className="media-card__placeholder">{props.placeholderIcon ?? <ImageOff />}</span>
                )}
                {props.onPlayClick && (
                  <button
                    type="button"
                    className="media-card__play"
                    aria-label={t('playback.play_item', { title })}
                    onClick={(event) => {
                      event.stopPropagation();
                      props.onPlayClick?.(item);
                    }}
                  >
                    <Play aria-hidden="true" />
                  </button>
                )}
              </div>
              <div className="media-card__title" title={title}>
                {title}
              </div>
              <div className="media-card__subtitle">
                {props.getSubtitle ? props.getSubtitle(item) : (item.artist ?? '')}
              </div>
            </div>
          );
        })}
      </div>
      {enableLoadMore && (
        <>
          <div ref={sentinel} className="media-grid__sentinel" aria-hidden="true" />
          <ListFooter status={loadMoreStatus} onRetry={props.onLoadMoreRetry} />
        </>
      )}
    </div>
  );
}
