import { describe, expect, it, vi } from 'vitest';
import { startLyricWindowLink } from './lyric-window-link';

function link(config: Record<string, unknown>) {
  let update: (patch: Record<string, unknown>) => void = () => {};
  const sync = vi.fn();
  startLyricWindowLink(
    { getConfigByKey: (key) => config[key], onConfigUpdated: (callback) => (update = callback) },
    sync,
  );
  return { sync, update: (patch: Record<string, unknown>) => update(patch) };
}

describe('lyric window link', () => {
  it('tells the host the switches at once, with defaults for absent keys', () => {
    const { sync } = link({ 'lyric.lockLyric': true });
    expect(sync.mock.calls).toEqual([[{ enabled: false, alwaysOnTop: true, locked: true }]]);
  });

  it('calls again once per update that changes a switch', () => {
    const { sync, update } = link({ 'lyric.enableDesktopLyric': true });
    update({ 'lyric.lockLyric': false, 'lyric.fontSize': 30 });
    update({ 'lyric.enableDesktopLyric': true });
    expect(sync).toHaveBeenCalledTimes(1);
    update({ 'lyric.lockLyric': true, 'lyric.alwaysOnTop': false });
    expect(sync.mock.calls.slice(1)).toEqual([[{ enabled: true, alwaysOnTop: false, locked: true }]]);
  });
});
