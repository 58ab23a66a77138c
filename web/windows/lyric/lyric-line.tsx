import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { cx } from '@web/styles';
import type { AppStateClient } from '../auxiliary';
import {
  scrollTarget,
  type LyricLineState,
  type PlaybackProgress,
  type ScrollTarget,
} from './lyric-view-model';

export interface LyricLineLook {
  fontSize: number;
  fontFamily?: string;
  fontColor: string;
  strokeColor: string;
}

interface LyricLineProps {
  text: string;
  look: LyricLineLook;
  client: AppStateClient;
}

interface Measure {
  content: number;
  container: number;
}

// A scroll position belongs to the measurement it was made for: any new text, size or width
// starts the line over at its beginning, without animation.
interface PlacedScroll extends ScrollTarget {
  measure: Measure;
}

const SCROLL_TRANSITION = 'left 900ms linear';

export function LyricLine({ text, look, client }: LyricLineProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const innerRef = useRef<HTMLSpanElement>(null);
  const [measure, setMeasure] = useState<Measure>({ content: 0, container: 0 });
  const [scroll, setScroll] = useState<PlacedScroll | null>(null);

  useLayoutEffect(() => {
    const container = containerRef.current;
    const inner = innerRef.current;
    if (!container || !inner) return;
    const update = () =>
      setMeasure((last) => {
        const next = { content: inner.scrollWidth, container: container.clientWidth };
        return next.content === last.content && next.container === last.container ? last : next;
      });
    // The first measurement must be there before the first paint of a new text.
    update();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(update);
    observer.observe(container);
    return () => observer.disconnect();
  }, [text, look.fontSize, look.fontFamily]);

  const scrollable = measure.content > measure.container;

  useEffect(() => {
    if (!scrollable) return;
    return client.onStateChange((state, changed) => {
      if (!Object.hasOwn(changed, 'progress')) return;
      const progress = state.progress as PlaybackProgress | null | undefined;
      const target = scrollTarget({
        line: state.currentLrc as LyricLineState | null | undefined,
        fullLyric: state.fullLyric as LyricLineState[] | null | undefined,
        currentTime: progress?.currentTime ?? 0,
        contentWidth: measure.content,
        containerWidth: measure.container,
      });
      if (target) setScroll({ ...target, measure });
    });
  }, [scrollable, measure, client]);

  const current = scrollable && scroll?.measure === measure ? scroll : null;
  const textStyle = {
    color: look.fontColor,
    '--lyric-stroke-color': look.strokeColor,
    fontSize: `${look.fontSize}px`,
    fontFamily: look.fontFamily,
    left: `${current?.left ?? 0}px`,
    transition: current?.animate ? SCROLL_TRANSITION : 'none',
  } as CSSProperties;

  return (
    <div ref={containerRef} className={cx('lyric-text', scrollable && 'is-scrollable')} data-drag-region="">
      <span ref={innerRef} className="lyric-text__inner" style={textStyle}>
        {text}
      </span>
    </div>
  );
}
