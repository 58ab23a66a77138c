import { describe, expect, it } from 'vitest';
import { formatTime, pointerPercent, progressPercent, seekSeconds } from '@web/renderer/components';
import {
  formatSpeed,
  sliderFraction,
  speedFillPercent,
  speedFromFraction,
  toggleMute,
  toggleNormalSpeed,
  wheelSpeed,
  wheelVolume,
} from './controls';

describe('time text', () => {
  it.each([
    [187, '3:07'],
    [59.9, '0:59'],
    [3725, '1:02:05'],
    [0, '--:--'],
    [-3, '--:--'],
    [Number.NaN, '--:--'],
    [Number.POSITIVE_INFINITY, '--:--'],
    [undefined, '--:--'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe('speed', () => {
  it.each([
    [2, '2x'],
    [1, '1x'],
    [1.5, '1.5x'],
    [1.25, '1.25x'],
    [1.65, '1.65x'],
    [0.25, '0.25x'],
  ])('formats %s as %s', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });

  it.each([
    [2.9, -1, 3],
    [3, -1, 3],
    [0.25, 1, 0.25],
    [0.3, 1, 0.25],
    [1, -1, 1.25],
    [1.1, 1, 0.85],
  ])('the wheel from %s (delta %s) gives %s', (speed, delta, next) => {
    expect(wheelSpeed(speed, delta)).toBeCloseTo(next, 10);
  });

  it('maps the slider linearly and rounds to the nearest 0.05, a tie going up', () => {
    expect(speedFromFraction(0.5)).toBeCloseTo(1.65, 10);
    expect(formatSpeed(speedFromFraction(0.5))).toBe('1.65x');
    expect(speedFromFraction(0)).toBe(0.25);
    expect(speedFromFraction(1)).toBe(3);
    expect(speedFillPercent(0.25)).toBe(0);
    expect(speedFillPercent(3)).toBe(100);
  });

  it('switches between normal speed and the remembered one', () => {
    expect(toggleNormalSpeed(1.5, 1)).toEqual({ next: 1, remembered: 1.5 });
    expect(toggleNormalSpeed(1.005, 1.5)).toEqual({ next: 1.5, remembered: 1.5 });
    expect(toggleNormalSpeed(1, 1)).toEqual({ next: 1, remembered: 1 });
  });
});

describe('volume', () => {
  it('restores the volume from before muting, or full volume when that was 0', () => {
    const muted = toggleMute(0.35, 1);
    expect(muted).toEqual({ next: 0, remembered: 0.35 });
    expect(toggleMute(0, muted.remembered)).toEqual({ next: 0.35, remembered: 0.35 });
    expect(toggleMute(0, 0).next).toBe(1);
  });

  it.each([
    [0.5, -100, 0.52],
    [0.5, 100, 0.48],
    [0.99, -1, 1],
    [0.01, 1, 0],
  ])('the wheel from %s (delta %s) gives %s', (volume, delta, next) => {
    expect(wheelVolume(volume, delta)).toBeCloseTo(next, 10);
  });

  it('reads a slider press from the bottom, clamped', () => {
    expect(sliderFraction(150, 200, 100)).toBe(0.5);
    expect(sliderFraction(250, 200, 100)).toBe(0);
    expect(sliderFraction(50, 200, 100)).toBe(1);
  });
});

describe('progress and seeking', () => {
  it('shows the share played, and nothing without a usable duration', () => {
    expect(progressPercent(30, 120)).toBe(25);
    expect(progressPercent(130, 120)).toBe(100);
    expect(progressPercent(30, 0)).toBe(0);
    expect(progressPercent(30, Number.NaN)).toBe(0);
  });

  it('seeks on release only when the duration is known', () => {
    expect(seekSeconds(25, 200)).toBe(50);
    expect(seekSeconds(25, Number.NaN)).toBeNull();
    expect(seekSeconds(25, 0)).toBeNull();
  });

  it('turns a pointer position on the track into a whole percentage', () => {
    expect(pointerPercent(150, 100, 400)).toBe(13);
    expect(pointerPercent(50, 100, 400)).toBe(0);
    expect(pointerPercent(600, 100, 400)).toBe(100);
  });
});
