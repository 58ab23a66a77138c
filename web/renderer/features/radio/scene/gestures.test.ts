import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GestureTracker, WHEEL_END_MS } from './gestures';

describe('gestures', () => {
  let log: string[];
  let tracker: GestureTracker;
  beforeEach(() => {
    vi.useFakeTimers();
    log = [];
    tracker = new GestureTracker({ start: () => log.push('start'), end: () => log.push('end') });
  });
  afterEach(() => {
    tracker.dispose();
    vi.useRealTimers();
  });

  it.each([
    ['a 4 px move is a click', 4, 0, true, []],
    ['a diagonal within 5 px is a click', 3, 4, true, []],
    ['a 6 px move is a drag', 6, 0, false, ['start']],
  ])('%s', (_, dx, dy, click, announced) => {
    tracker.pointerDown(100, 100);
    tracker.pointerMove(100 + dx / 2, 100 + dy / 2);
    tracker.pointerMove(100 + dx, 100 + dy);
    expect(tracker.pointerUp()).toBe(click);
    expect(log).toEqual(announced);
  });

  it('announces a drag once and ends it when the controls settle', () => {
    tracker.pointerDown(0, 0);
    for (let x = 0; x <= 60; x += 10) tracker.pointerMove(x, 0);
    expect(tracker.pointerUp()).toBe(false);
    expect(log).toEqual(['start']);
    tracker.controlsEnd();
    tracker.controlsEnd();
    expect(log).toEqual(['start', 'end']);
  });

  it('ends a wheel gesture after the last wheel event only', () => {
    tracker.wheel();
    vi.advanceTimersByTime(WHEEL_END_MS - 10);
    tracker.wheel();
    vi.advanceTimersByTime(WHEEL_END_MS - 10);
    tracker.controlsEnd(); // the controls' own end of one wheel step is not the gesture's end
    expect(log).toEqual(['start']);
    vi.advanceTimersByTime(10);
    expect(log).toEqual(['start', 'end']);
  });

  it('treats a move without a press as a hover', () => {
    expect(tracker.pointerMove(500, 500)).toBe(false);
    expect(tracker.pointerUp()).toBe(false);
    expect(log).toEqual([]);
  });
});
