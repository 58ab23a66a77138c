/** A press that moves this far or less is a click on a line, not a drag of the view. */
export const DRAG_THRESHOLD_PX = 5;
/** How long the view stays where the user dragged it before following the song again. */
export const FOLLOW_PAUSE_MS = 4000;

/** The scroll top that puts the line's centre at the view's centre. */
export function centredScrollTop(lineTop: number, lineHeight: number, viewHeight: number): number {
  return lineTop - viewHeight / 2 + lineHeight / 2;
}

export function isDrag(startY: number, y: number): boolean {
  return Math.abs(y - startY) > DRAG_THRESHOLD_PX;
}
