import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

describe('afterFirstFrame', () => {
  beforeEach(() => {
    vi.resetModules();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('holds tasks until the first frame, then runs each once on a later turn', async () => {
    const { afterFirstFrame, firstFrameDrawn } = await import('./first-frame');
    const early = vi.fn();
    afterFirstFrame(early);
    vi.runAllTimers();
    expect(early).not.toHaveBeenCalled();

    firstFrameDrawn();
    expect(early).not.toHaveBeenCalled();
    vi.runAllTimers();
    firstFrameDrawn();
    vi.runAllTimers();
    expect(early).toHaveBeenCalledTimes(1);

    const late = vi.fn();
    afterFirstFrame(late);
    vi.runAllTimers();
    expect(late).toHaveBeenCalledTimes(1);
  });

  it('keeps running the other tasks when one throws', async () => {
    const { afterFirstFrame, firstFrameDrawn } = await import('./first-frame');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    afterFirstFrame(() => {
      throw new Error('broken');
    });
    afterFirstFrame(after);
    firstFrameDrawn();
    vi.runAllTimers();
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('[frame] task after the first frame failed:', expect.any(Error));
  });
});
