import { describe, expect, it } from 'vitest';
import { formatSize, sizeText, statusLine, type TaskCounts } from './task-progress';

describe('download sizes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [512, '512.0 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3.25 * 1024 ** 3, '3.3 GB'],
    [2 * 1024 ** 5, '2048.0 TB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('download status line', () => {
  const task = (status: TaskCounts['status'], downloadedBytes = 0, totalBytes = 0): TaskCounts => ({
    status,
    downloadedBytes,
    totalBytes,
  });

  it.each([
    ['a task whose total is still 0', task('downloading', 300, 0), null, { percent: 0, text: '0%' }, '-'],
    [
      'the newest progress over the saved counts, with the speed',
      task('downloading', 10, 100),
      { downloadedBytes: 1024 * 1024, totalBytes: 4 * 1024 * 1024, speed: 1536 },
      { percent: 25, text: '25% · 1.5 KB/s' },
      '4.0 MB',
    ],
    [
      'the saved total when the progress does not know it',
      task('downloading', 0, 1000),
      { downloadedBytes: 333, totalBytes: 0, speed: 0 },
      { percent: 33, text: '33%' },
      '1000.0 B',
    ],
    [
      'a paused task, without speed',
      task('paused', 50, 100),
      { downloadedBytes: 50, totalBytes: 100, speed: 9 },
      { percent: 50, text: '50%', paused: true },
      '100.0 B',
    ],
    [
      'more bytes than announced, capped at 100',
      task('downloading', 150, 100),
      null,
      { percent: 100 },
      '100.0 B',
    ],
  ])('shows %s', (_case, counts, progress, line, size) => {
    expect(statusLine(counts, progress)).toMatchObject({ kind: 'bar', ...line });
    expect(sizeText(counts, progress)).toBe(size);
  });

  it.each([
    ['pending', 'waiting'],
    ['error', 'failed'],
  ] as const)('shows a %s task as %s', (status, kind) => {
    expect(statusLine(task(status), null)).toEqual({ kind });
  });
});
