import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { pictureAddress } from '@infra/index';
import { ListMusic } from 'lucide-react';
import { openModal } from '../../overlays';
import { Badge } from '../badge';
import './lists.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export interface SheetHeaderInfo {
  artwork?: string | null;
  coverImg?: string | null;
  title?: string;
  description?: string;
  artist?: string;
  platform?: string;
  worksNum?: number;
}

export interface SheetHeaderProps {
  musicSheet: SheetHeaderInfo;
  placeholderIcon?: ReactNode;
  actions?: ReactNode;
  hideSourceBadge?: boolean;
}

// The read-more button appears only when the clamped text really overflows; it is re-measured on resize.
function useOverflows(text: string | undefined) {
  const ref = useRef<HTMLParagraphElement>(null);
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    const measure = () => setOverflows(node.scrollHeight > node.clientHeight + 1);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [text]);
  return [ref, overflows] as const;
}

export function SheetHeader({
  musicSheet,
  placeholderIcon,
  actions,
  hideSourceBadge = false,
}: SheetHeaderProps) {
  const { t } = useTranslation();
  const [descriptionRef, overflows] = useOverflows(musicSheet.description);
  const title = musicSheet.title || t('media.unknown_title');
  const artwork = pictureAddress(musicSheet.artwork ?? musicSheet.coverImg);
  const meta = [
    musicSheet.artist,
    typeof musicSheet.worksNum === 'number' ? t('media.works_count', { count: musicSheet.worksNum }) : null,
  ].filter((part): part is string => !!part);

  return (
    <header className="sheet-header">
      <div className="sheet-header__cover">
        {artwork ? (
          <img src={artwork} alt="" draggable={false} />
        ) : (
          <span className="sheet-header__placeholder">{placeholderIcon ?? <ListMusic />}</span>
        )}
        {!hideSourceBadge && musicSheet.platform && (
          <Badge variant="filled" className="sheet-header__badge">
            {platformDisplayName(musicSheet.platform)}
          </Badge>
        )}
      </div>
      <div className="sheet-header__body">
        <h1 className="sheet-header__title">{title}</h1>
        {musicSheet.description && (
          <div className="sheet-header__description">
            <p ref={descriptionRef} className="sheet-header__description-text">
              {musicSheet.description}
            </p>
            {overflows && (
              <button
                type="button"
                className="sheet-header__read-more"
                onClick={() => openModal('TextModal', { title, content: musicSheet.description })}
              >
                {t('app.read_more')}
              </button>
            )}
          </div>
        )}
        {meta.length > 0 && <p className="sheet-header__meta">{meta.join(' · ')}</p>}
        {actions && <div className="sheet-header__actions">{actions}</div>}
      </div>
    </header>
  );
}
