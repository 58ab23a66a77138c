import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

/** The rows a list renders: from `start` up to, not including, `end`. */
export interface RowWindow {
  start: number;
  end: number;
}

export interface RowWindowInput {
  /** How far the viewport's top edge lies below the first row's top (negative above it). */
  offset: number;
  viewportHeight: number;
  rowHeight: number;
  /** Pixels rendered beyond each edge of the viewport. */
  overscan: number;
  count: number;
}

const clamp = (value: number, count: number) => Math.min(Math.max(value, 0), count);

export function rowWindow({ offset, viewportHeight, rowHeight, overscan, count }: RowWindowInput): RowWindow {
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const start = clamp(Math.floor((offset - overscan) / rowHeight), count);
  const end = clamp(Math.ceil((offset + viewportHeight + overscan) / rowHeight), count);
  return end > start ? { start, end } : { start, end: start };
}

/** A row window and how many rows a window of this viewport can hold at most. */
export interface ShownRows extends RowWindow {
  slots: number;
}

/** Rows a window can hold: the viewport and both overscans, plus a part row at each edge. */
export function rowSlots(viewportHeight: number, rowHeight: number, overscan: number): number {
  return Math.ceil((viewportHeight + 2 * overscan) / rowHeight) + 2;
}

function sameWindow(a: ShownRows, b: ShownRows): boolean {
  return a.start === b.start && a.end === b.end && a.slots === b.slots;
}

// Before the page is laid out (or where nothing is laid out at all) the viewport reads as 0 px
// tall: the list then assumes a window's height rather than render no rows.
const FALLBACK_VIEWPORT_PX = 800;

interface Viewport {
  top: number;
  height: number;
}

function viewportOf(scroller: HTMLElement | null): Viewport {
  if (!scroller) return { top: 0, height: window.innerHeight || FALLBACK_VIEWPORT_PX };
  return { top: scroller.getBoundingClientRect().top, height: scroller.clientHeight || FALLBACK_VIEWPORT_PX };
}

/**
 * Which rows of a list of fixed-height rows are in view of `scroller` (the window when null),
 * plus `overscan` pixels on each side. `body` is the element whose top is the first row's top.
 *
 * The state changes only when the window moves by at least a row, so a scroll step renders the
 * list once with the rows that came into view and never re-renders for a scroll within a row.
 */
export function useRowWindow(
  scroller: HTMLElement | null | undefined,
  body: RefObject<HTMLElement | null>,
  rowHeight: number,
  overscan: number,
  count: number,
): ShownRows {
  const [shown, setShown] = useState<ShownRows>({ start: 0, end: 0, slots: 1 });
  const shownRef = useRef(shown);

  useLayoutEffect(() => {
    if (scroller === undefined) return;
    const measure = (fromScroll: boolean) => {
      const node = body.current;
      if (!node) return;
      const viewport = viewportOf(scroller);
      const offset = viewport.top - node.getBoundingClientRect().top;
      const next = {
        ...rowWindow({ offset, viewportHeight: viewport.height, rowHeight, overscan, count }),
        slots: rowSlots(viewport.height, rowHeight, overscan),
      };
      const before = shownRef.current;
      if (sameWindow(next, before)) return;
      shownRef.current = next;
      // While the rows in view are still rendered (the overscan covers the step) the new rows may
      // come a task later; a jump past them renders at once, so the user never sees an empty gap.
      const visibleStart = Math.max(Math.floor(offset / rowHeight), 0);
      const visibleEnd = Math.min(Math.ceil((offset + viewport.height) / rowHeight), count);
      const covered = before.start <= visibleStart && before.end >= visibleEnd;
      if (fromScroll && !covered) flushSync(() => setShown(next));
      else setShown(next);
    };
    measure(false);
    const target: HTMLElement | Window = scroller ?? window;
    const onScroll = () => measure(true);
    const onResize = () => measure(false);
    target.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onResize);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onResize);
    // Content above the list (a header whose cover or text arrives) moves the rows too.
    const content = scroller ? scroller.firstElementChild : document.body;
    for (const node of [scroller, content]) if (node) observer?.observe(node);
    return () => {
      target.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      observer?.disconnect();
    };
  }, [body, scroller, rowHeight, overscan, count]);

  return shown;
}
