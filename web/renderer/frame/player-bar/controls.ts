// The arithmetic of the player bar's controls: what a click, a wheel notch or a slider position
// turns the volume, the speed and the progress into.

export const VOLUME_WHEEL_STEP = 0.02;
export const SPEED_MIN = 0.25;
export const SPEED_MAX = 3;
export const SPEED_WHEEL_STEP = 0.25;
const SPEED_GRID = 20; // steps of 0.05
const NORMAL_SPEED_TOLERANCE = 0.01;

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function clampSpeed(speed: number): number {
  return clamp(speed, SPEED_MIN, SPEED_MAX);
}

/** To the nearest 0.05, a tie going up (1.625 gives 1.65). */
export function roundSpeed(speed: number): number {
  return Math.round(speed * SPEED_GRID + 1e-9) / SPEED_GRID;
}

/** 2x, 1.5x, 1.25x: whole, one decimal when exact, else two. */
export function formatSpeed(speed: number): string {
  if (Number.isInteger(speed)) return `${speed}x`;
  const one = speed.toFixed(1);
  return Number(one) === speed ? `${one}x` : `${speed.toFixed(2)}x`;
}

/** A wheel turned away from the user (negative delta) goes up. */
export function wheelSpeed(speed: number, deltaY: number): number {
  const step = deltaY < 0 ? SPEED_WHEEL_STEP : -SPEED_WHEEL_STEP;
  return roundSpeed(clampSpeed(speed + step));
}

export function wheelVolume(volume: number, deltaY: number): number {
  const step = deltaY < 0 ? VOLUME_WHEEL_STEP : -VOLUME_WHEEL_STEP;
  return clamp(volume + step, 0, 1);
}

/** Where a vertical slider was pressed, as a fraction of its height from the bottom. */
export function sliderFraction(pointerY: number, bottom: number, height: number): number {
  if (height <= 0) return 0;
  return clamp((bottom - pointerY) / height, 0, 1);
}

export function speedFromFraction(fraction: number): number {
  return roundSpeed(SPEED_MIN + clamp(fraction, 0, 1) * (SPEED_MAX - SPEED_MIN));
}

export function speedFillPercent(speed: number): number {
  return ((clampSpeed(speed) - SPEED_MIN) / (SPEED_MAX - SPEED_MIN)) * 100;
}

export interface Toggle {
  next: number;
  remembered: number;
}

/** Mute keeps the volume to come back to; unmuting a remembered 0 gives full volume. */
export function toggleMute(volume: number, remembered: number): Toggle {
  if (volume === 0) return { next: remembered === 0 ? 1 : remembered, remembered };
  return { next: 0, remembered: volume };
}

/** A click at normal speed brings the remembered speed back; any other speed is remembered. */
export function toggleNormalSpeed(speed: number, remembered: number): Toggle {
  if (Math.abs(speed - 1) <= NORMAL_SPEED_TOLERANCE)
    return { next: remembered !== 1 ? remembered : 1, remembered };
  return { next: 1, remembered: speed };
}
