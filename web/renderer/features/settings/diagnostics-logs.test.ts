import { describe, expect, it } from 'vitest';
import { exportFileName, logPreview } from './diagnostics-logs';

describe('diagnostics card', () => {
  it('previews the last hundred lines of a long log', () => {
    const content = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
    const preview = logPreview(content)!.split('\n');
    expect(preview).toHaveLength(100);
    expect(preview[0]).toBe('line 151');
    expect(preview[99]).toBe('line 250');
  });

  it.each([
    ['{"event":"export-environment"}\n', '{"event":"export-environment"}'],
    ['  \n ', null],
    [undefined, null],
  ])('previews %j as %j', (content, expected) => {
    expect(logPreview(content)).toBe(expected);
  });

  it('names the export after the time with file-safe separators', () => {
    expect(exportFileName(new Date('2026-01-02T03:04:05.678Z'))).toBe(
      'UlvoPlayer-playback-2026-01-02T03-04-05-678Z.log',
    );
  });
});
