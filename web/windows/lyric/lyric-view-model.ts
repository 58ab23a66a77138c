// What the lyric window shows and how far a long line has scrolled: plain values, no view.

export interface LyricLineState {
  time: number;
  lrc: string;
  index: number;
  translation?: string;
}

export interface LyricMusicItem {
  title?: string | null;
  artist?: string | null;
}

export interface PlaybackProgress {
  currentTime: number;
  duration: number | null;
}

export const FONT_SIZE_MIN = 12;
export const FONT_SIZE_MAX = 80;
export const FONT_SIZE_STEP = 2;
// Only a stored null reaches this: the default table gives every window 48 otherwise.
export const FONT_SIZE_FALLBACK = 54;
const LAST_LINE_SECONDS = 5;
const SCROLL_LEAD = 1.1;

export function fontSizeOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : FONT_SIZE_FALLBACK;
}

export function smallerFont(size: number): number {
  return Math.max(FONT_SIZE_MIN, size - FONT_SIZE_STEP);
}

export function largerFont(size: number): number {
  return Math.min(FONT_SIZE_MAX, size + FONT_SIZE_STEP);
}

// Nothing before the first state arrives; then the current line, even an empty one; with no line
// the track itself; with no track the "no lyric" text.
export function lineText(
  musicItem: LyricMusicItem | null | undefined,
  currentLrc: LyricLineState | null | undefined,
  noLyric: string,
): string {
  if (musicItem === undefined) return '';
  if (currentLrc) return currentLrc.lrc ?? '';
  if (musicItem) return `${musicItem.title ?? ''} - ${musicItem.artist ?? ''}`;
  return noLyric;
}

export interface ScrollInput {
  line: LyricLineState | null | undefined;
  fullLyric: readonly LyricLineState[] | null | undefined;
  currentTime: number;
  contentWidth: number;
  containerWidth: number;
}

export interface ScrollTarget {
  left: number;
  animate: boolean;
}

const AT_START: ScrollTarget = { left: 0, animate: false };

// The line starts to move once the part already sung passes the middle of the window, runs 10%
// ahead of it, and stops with its end at the right edge. None: leave the text where it is.
export function scrollTarget(input: ScrollInput): ScrollTarget | null {
  const { line, fullLyric, currentTime, contentWidth, containerWidth } = input;
  if (!line || line.index < 0) return null;
  const next = fullLyric?.[line.index + 1];
  const duration = next && next.time > line.time ? next.time - line.time : LAST_LINE_SECONDS;
  const sung = ((currentTime - line.time) / duration) * contentWidth;
  const middle = containerWidth * 0.5;
  if (!(sung > middle)) return AT_START;
  const left = -Math.min((sung - middle) * SCROLL_LEAD, contentWidth - containerWidth);
  return { left, animate: true };
}
