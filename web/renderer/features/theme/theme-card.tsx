import type { KeyboardEvent, MouseEvent, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Palette } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import { Badge } from '@web/renderer/components';
import { cx } from '@web/styles';

export interface ThemeCardProps {
  name: string;
  author?: string;
  /** A colour ("#...") or a picture address; absent shows a fallback block. */
  picture?: string;
  isDefault?: boolean;
  active?: boolean;
  isNew?: boolean;
  footer?: ReactNode;
  onClick?: () => void;
  onContextMenu?: (event: MouseEvent) => void;
}

function Preview({ picture, isDefault }: Pick<ThemeCardProps, 'picture' | 'isDefault'>) {
  if (isDefault) return <div className="theme-card__fill theme-card__fill--default" />;
  if (picture?.startsWith('#'))
    return <div className="theme-card__fill" style={{ backgroundColor: picture }} />;
  const address = pictureAddress(picture);
  if (address)
    return <img className="theme-card__picture" src={address} alt="" loading="lazy" decoding="async" />;
  return (
    <div className="theme-card__fill theme-card__fill--fallback">
      <Palette />
    </div>
  );
}

export function ThemeCard({
  name,
  author,
  picture,
  isDefault,
  active = false,
  isNew = false,
  footer,
  onClick,
  onContextMenu,
}: ThemeCardProps) {
  const { t } = useTranslation();
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    onClick?.();
  };
  return (
    <div
      className={cx('theme-card', active && 'is-active')}
      role="button"
      tabIndex={0}
      data-theme-name={name}
      onClick={onClick}
      onKeyDown={onKeyDown}
      onContextMenu={onContextMenu}
    >
      <div className="theme-card__preview">
        <Preview picture={picture} isDefault={isDefault} />
        <div className="theme-card__badges">
          {active && <Badge variant="filled">{t('theme.in_use')}</Badge>}
          {isNew && <Badge variant="tint">{t('theme.badge_new')}</Badge>}
        </div>
      </div>
      <div className="theme-card__name" title={name}>
        {name}
      </div>
      <div className="theme-card__author" title={author}>
        {author}
      </div>
      {footer && (
        <div className="theme-card__footer" onClick={(event) => event.stopPropagation()}>
          {footer}
        </div>
      )}
    </div>
  );
}
