import { useState, type ReactNode } from 'react';
import { pictureAddress } from '@infra/index';
import { defaultAlbumCover } from '@web/assets';
import { cx } from '@web/styles';
import './artwork.css';

export type ArtworkSize = 'sm' | 'md' | 'lg' | 'xl' | 'auto';

export interface ArtworkProps {
  src?: string | null;
  size?: ArtworkSize;
  /** A corner style class. */
  rounded?: string;
  /** Shown instead of the default cover when there is no picture. */
  fallback?: ReactNode;
  overlay?: ReactNode;
  className?: string;
  alt?: string;
}

export function Artwork({ src, size = 'md', rounded, fallback, overlay, className, alt = '' }: ArtworkProps) {
  // Remembering which address failed lets a new address try again without an effect.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const address = pictureAddress(src);
  const usable = address && address !== failedSrc ? address : null;
  return (
    <div className={cx('artwork', `artwork--${size}`, rounded, className)}>
      {usable ? (
        <img
          className="artwork__image"
          src={usable}
          alt={alt}
          loading="lazy"
          decoding="async"
          draggable={false}
          onError={() => setFailedSrc(usable)}
        />
      ) : (
        (fallback ?? (
          <img
            className="artwork__image"
            src={defaultAlbumCover}
            alt={alt}
            decoding="async"
            draggable={false}
          />
        ))
      )}
      {overlay && <div className="artwork__overlay">{overlay}</div>}
    </div>
  );
}
