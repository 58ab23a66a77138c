import type { HTMLAttributes, Ref } from 'react';
import { cx } from '@web/styles';
import './scroll-area.css';

export interface ScrollAreaProps extends HTMLAttributes<HTMLDivElement> {
  orientation?: 'vertical' | 'horizontal';
  hideScrollbar?: boolean;
  ref?: Ref<HTMLDivElement>;
}

export function ScrollArea({
  orientation = 'vertical',
  hideScrollbar = false,
  className,
  ...rest
}: ScrollAreaProps) {
  return (
    <div
      {...rest}
      className={cx(
        'scroll-area',
        `scroll-area--${orientation}`,
        hideScrollbar && 'scroll-area--hide-scrollbar',
        className,
      )}
    />
  );
}
