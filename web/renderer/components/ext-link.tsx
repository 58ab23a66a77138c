import type { AnchorHTMLAttributes } from 'react';
import { SystemUtilClient } from '@web/renderer/clients';
import { cx } from '@web/styles';
import './ext-link.css';

export interface ExtLinkProps extends AnchorHTMLAttributes<HTMLAnchorElement> {
  href: string;
  onNavigate?: (href: string) => void;
}

// Addresses come from plugin and theme metadata, so only web and mail links leave the application.
export function openInSystemBrowser(href: string): void {
  if (/^(https?:|mailto:)/i.test(href.trim())) SystemUtilClient.openExternal(href.trim());
}

export function ExtLink({
  href,
  onNavigate = openInSystemBrowser,
  className,
  onClick,
  ...rest
}: ExtLinkProps) {
  return (
    <a
      {...rest}
      href={href}
      className={cx('ext-link', className)}
      rel="noreferrer noopener"
      onClick={(event) => {
        event.preventDefault();
        onClick?.(event);
        onNavigate(href);
      }}
    />
  );
}
