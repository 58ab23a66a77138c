// Timed movements of the scene (camera flights, layout changes). Users who ask the system for
// reduced motion get the end state at once.
import type { Camera, Vector3 } from 'three';

export const easeOutCubic = (s: number): number => 1 - (1 - s) ** 3;

export const prefersReducedMotion = (): boolean =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export class Tween {
  private readonly startedAt: number;

  constructor(
    private readonly durationMs: number,
    now: number,
  ) {
    this.startedAt = now;
  }

  /** The eased progress in [0, 1] at the given time. */
  progress(now: number): number {
    if (this.durationMs <= 0) return 1;
    return easeOutCubic(Math.min(1, Math.max(0, (now - this.startedAt) / this.durationMs)));
  }

  done(now: number): boolean {
    return now - this.startedAt >= this.durationMs;
  }
}

/** A camera move: position and orbit target glide together from where they are. */
export class CameraFlight {
  private readonly tween: Tween;
  private readonly fromPosition: Vector3;
  private readonly fromTarget: Vector3;

  constructor(
    private readonly camera: Camera,
    private readonly target: Vector3,
    private readonly toPosition: Vector3,
    private readonly toTarget: Vector3,
    durationMs: number,
    now: number,
  ) {
    this.tween = new Tween(durationMs, now);
    this.fromPosition = camera.position.clone();
    this.fromTarget = target.clone();
  }

  /** Moves the camera to where it is at `now`; false once the flight is over. */
  step(now: number): boolean {
    const s = this.tween.progress(now);
    this.camera.position.lerpVectors(this.fromPosition, this.toPosition, s);
    this.target.lerpVectors(this.fromTarget, this.toTarget, s);
    return !this.tween.done(now);
  }
}

/** Node positions gliding from one layout to the other. */
export class LayoutTransition {
  private readonly tween: Tween;
  private readonly current: Float32Array;

  constructor(
    private readonly from: Float32Array,
    private readonly to: Float32Array,
    durationMs: number,
    now: number,
  ) {
    this.tween = new Tween(durationMs, now);
    this.current = new Float32Array(to.length);
  }

  positions(now: number): Float32Array {
    const s = this.tween.progress(now);
    for (let i = 0; i < this.current.length; i++)
      this.current[i] = this.from[i] + (this.to[i] - this.from[i]) * s;
    return this.current;
  }

  done(now: number): boolean {
    return this.tween.done(now);
  }
}
