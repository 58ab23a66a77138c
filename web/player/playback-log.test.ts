import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  logPlayback,
  playbackSessionId,
  setPlaybackLogger,
  summarizeError,
  summarizeSource,
} from './playback-log';

describe('summarizeError', () => {
  it.each([
    ['"timed out" in any case', new Error('Request TIMED OUT'), { category: 'timeout', name: 'Error' }],
    ['a network word', 'Failed to fetch', { category: 'network' }],
    ['无 followed later by 源', '无可用音源', { category: 'empty-source' }],
    ['timeout wins over the empty-source words', '无音源：请求超时', { category: 'timeout' }],
    ['源 before 无 is nothing', '源无', { category: 'unknown' }],
    [
      'labels and numbers of an hls.js error',
      { type: 'networkError', details: 'fragLoadError', fatal: true, response: { code: 403 } },
      { category: 'unknown', type: 'networkError', details: 'fragLoadError', fatal: true, status: 403 },
    ],
    [
      'free text and addresses are not labels',
      { name: 'has space', details: 'https://x.example/?token=1', code: '7' },
      { category: 'unknown' },
    ],
  ])('%s', (_name, error, expected) => {
    expect(summarizeError(error)).toEqual(expected);
  });
});

describe('summarizeSource', () => {
  it.each([
    ['https://cdn.example:8443/a.mp3?sign=secret', { protocol: 'https:', host: 'cdn.example:8443' }],
    ['asset://localhost/%2Fhome%2Fa.mp3', { protocol: 'asset:' }],
    ['not an address', { protocol: 'unknown' }],
  ])('%s', (address, expected) => {
    expect(summarizeSource(address)).toEqual(expected);
  });
});

describe('logPlayback', () => {
  afterEach(() => setPlaybackLogger(null));

  it('writes "[playback]" with the session id at the chosen level and survives a failing logger', () => {
    const warn = vi.fn();
    setPlaybackLogger({ debug: vi.fn(), info: vi.fn(), warn, error: vi.fn() });
    logPlayback('seek-request', { targetTime: 3 }, 'warn');
    expect(warn).toHaveBeenCalledWith('[playback]', {
      sessionId: playbackSessionId,
      event: 'seek-request',
      targetTime: 3,
    });
    expect(playbackSessionId).toMatch(/^[0-9a-z]+-[0-9a-z]{6}$/);
    warn.mockImplementation(() => {
      throw new Error('log broken');
    });
    expect(() => logPlayback('x', {}, 'warn')).not.toThrow();
  });
});
