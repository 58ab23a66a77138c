// Tells a click from a drag and groups wheel turns into one gesture, so the page hears one start
// and one end per user action however many events it takes.
export const DRAG_THRESHOLD_PX = 5;
export const WHEEL_END_MS = 180;

export interface GestureEvents {
  start(): void;
  end(): void;
}

export class GestureTracker {
  private down: { x: number; y: number } | null = null;
  private dragging = false;
  private active = false;
  private wheelTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly events: GestureEvents) {}

  pointerDown(x: number, y: number): void {
    this.down = { x, y };
    this.dragging = false;
  }

  /** True while the pointer drags; otherwise the move is a hover. */
  pointerMove(x: number, y: number): boolean {
    if (this.down && !this.dragging && Math.hypot(x - this.down.x, y - this.down.y) > DRAG_THRESHOLD_PX) {
      this.dragging = true;
      this.begin();
    }
    return this.dragging;
  }

  /** True when the press was a click (it never became a drag). */
  pointerUp(): boolean {
    const click = this.down !== null && !this.dragging;
    this.down = null;
    return click;
  }

  /** The orbit controls finished moving; a drag gesture ends here. */
  controlsEnd(): void {
    if (!this.dragging) return;
    this.dragging = false;
    this.finish();
  }

  wheel(): void {
    this.begin();
    if (this.wheelTimer !== null) clearTimeout(this.wheelTimer);
    this.wheelTimer = setTimeout(() => {
      this.wheelTimer = null;
      if (!this.dragging) this.finish();
    }, WHEEL_END_MS);
  }

  dispose(): void {
    if (this.wheelTimer !== null) clearTimeout(this.wheelTimer);
    this.wheelTimer = null;
  }

  private begin(): void {
    if (this.active) return;
    this.active = true;
    this.events.start();
  }

  private finish(): void {
    this.active = false;
    this.events.end();
  }
}
