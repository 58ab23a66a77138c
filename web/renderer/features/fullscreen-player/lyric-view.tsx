import { useAtomValue } from 'jotai';
import { useEffect, useRef, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { lyricStateAtom } from '@web/lyrics';
import { cx } from '@web/styles';
import { mainPlayer } from '../../playback-engine';
import { FOLLOW_PAUSE_MS, centredScrollTop, isDrag } from './lyric-follow';

export interface LyricViewProps {
  radio: boolean;
  fontScale: number;
  showTranslation: boolean;
}

interface DragState {
  startY: number;
  startTop: number;
  moved: boolean;
}

function prefersReducedMotion(): boolean {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

export function LyricView({ radio, fontScale, showTranslation }: LyricViewProps) {
  const { t } = useTranslation();
  const state = useAtomValue(lyricStateAtom);
  const lines = radio ? [] : (state?.parser.getLyricItems() ?? []);
  const currentIndex = state?.currentLrc?.index ?? -1;
  const viewRef = useRef<HTMLDivElement>(null);
  const scrolledOnce = useRef(false);
  const drag = useRef<DragState | null>(null);
  const lastMoved = useRef(false);
  const pausedUntil = useRef(0);
  const pauseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => void (pauseTimer.current && clearTimeout(pauseTimer.current)), []);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || currentIndex < 0 || Date.now() < pausedUntil.current) return;
    const line = view.querySelector<HTMLElement>(`[data-index="${currentIndex}"]`);
    if (!line) return;
    const top = centredScrollTop(line.offsetTop, line.offsetHeight, view.clientHeight);
    const instant = !scrolledOnce.current || prefersReducedMotion();
    scrolledOnce.current = true;
    view.scrollTo({ top, behavior: instant ? 'instant' : 'smooth' });
  }, [currentIndex, lines.length]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const view = viewRef.current;
    if (!view) return;
    view.setPointerCapture?.(event.pointerId);
    drag.current = { startY: event.clientY, startTop: view.scrollTop, moved: false };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    const view = viewRef.current;
    if (!current || !view) return;
    if (!current.moved && !isDrag(current.startY, event.clientY)) return;
    current.moved = true;
    view.scrollTop = current.startTop - (event.clientY - current.startY);
  };
  const endDrag = () => {
    const current = drag.current;
    drag.current = null;
    lastMoved.current = current?.moved ?? false;
    if (!current?.moved) return;
    // The song keeps moving while the view is held; following resumes from the line current then.
    pausedUntil.current = Date.now() + FOLLOW_PAUSE_MS;
    if (pauseTimer.current) clearTimeout(pauseTimer.current);
    pauseTimer.current = setTimeout(() => {
      pausedUntil.current = 0;
      const view = viewRef.current;
      const line = view?.querySelector<HTMLElement>('.lyric-view__line.is-current');
      if (view && line) {
        view.scrollTo({
          top: centredScrollTop(line.offsetTop, line.offsetHeight, view.clientHeight),
          behavior: 'smooth',
        });
      }
    }, FOLLOW_PAUSE_MS);
  };

  const size = (px: number) => `${px * fontScale}px`;
  if (radio || lines.length === 0) {
    return (
      <div className="lyric-view lyric-view--empty" style={{ fontSize: size(22) }}>
        {radio ? t('radio.live_no_lyric') : t('lyric.no_lyric')}
      </div>
    );
  }
  return (
    <div
      ref={viewRef}
      className="lyric-view"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      {lines.map((line) => (
        <p
          key={line.index}
          data-index={line.index}
          className={cx('lyric-view__line', line.index === currentIndex && 'is-current')}
          style={{ fontSize: size(line.index === currentIndex ? 32 : 22) }}
          onClick={() => {
            if (!lastMoved.current) mainPlayer().seekTo(line.time);
          }}
        >
          <span className="lyric-view__text">{line.lrc}</span>
          {showTranslation && line.translation && (
            <span className="lyric-view__translation">{line.translation}</span>
          )}
        </p>
      ))}
      <div className="lyric-view__spacer" aria-hidden="true" />
    </div>
  );
}
