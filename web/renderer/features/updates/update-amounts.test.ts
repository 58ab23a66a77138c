import { describe, expect, it } from 'vitest';
import type { UpdateProgress } from '@infra/index';
import { transferHint, transferText } from './update-amounts';

const progress = (downloadedBytes: number, totalBytes: number | null): UpdateProgress => ({
  version: '1.2.0',
  stage: 'downloading',
  downloadedBytes,
  totalBytes,
  attempt: 0,
});

describe('transfer line', () => {
  it.each([
    ['before the first notice', null, '0.0 MB', { kind: 'connecting' }],
    ['a first notice without bytes', progress(0, null), '0.0 MB', { kind: 'connecting' }],
    ['no Content-Length', progress(3.5 * 1024 * 1024, null), '3.5 MB', { kind: 'unknown' }],
    ['a zero total counts as unknown', progress(1024 * 1024, 0), '1.0 MB', { kind: 'unknown' }],
    [
      'a known total',
      progress(2.5 * 1024 * 1024, 10 * 1024 * 1024),
      '2.5 MB / 10.0 MB',
      { kind: 'percent', text: '25%' },
    ],
    [
      'more than announced stays at 100',
      progress(11, 10),
      '0.0 MB / 0.0 MB',
      { kind: 'percent', text: '100%' },
    ],
    ['a percentage is truncated', progress(999, 1000), '0.0 MB / 0.0 MB', { kind: 'percent', text: '99%' }],
  ])('%s', (_, given, text, hint) => {
    expect(transferText(given)).toBe(text);
    expect(transferHint(given)).toEqual(hint);
  });
});
