import { describe, expect, it, vi } from 'vitest';
import { parseLastQuitNote, tellOfLastQuit, type LastQuitNoticeDeps } from './last-quit-notice';

const t = (key: string, values?: Record<string, string | number>) =>
  `${key}${values ? JSON.stringify(values) : ''}`;

function deps(text: string | null, size = text?.length ?? 0): LastQuitNoticeDeps & { shown: string[] } {
  const shown: string[] = [];
  return {
    shown,
    notePath: () => '/data/unsaved-at-quit.json',
    size: () => Promise.resolve(text === null ? null : size),
    read: () => Promise.resolve(text),
    remove: vi.fn(() => Promise.resolve()),
    show: (title, description) => shown.push(title, description),
    t,
  };
}

describe('the note of what the last quit went without', () => {
  it.each([
    ['broken JSON', '{"entries": ['],
    ['a list', '[{"kind":"tag","path":"/a.mp3"}]'],
    ['entries of no known kind', '{"entries":[{"kind":"shell","cmd":"rm -rf"}]}'],
    ['a store entry without stores', '{"entries":[{"kind":"store","stores":[],"reason":"page-ended"}]}'],
    ['stores that are no texts', '{"entries":[{"kind":"store","stores":[1,{}],"reason":"page-ended"}]}'],
    ['a path far too long', `{"entries":[{"kind":"tag","path":"${'x'.repeat(400)}"}]}`],
  ])('keeps nothing of %s', (_what, text) => {
    expect(parseLastQuitNote(text)).toEqual([]);
  });

  it('names the lost stores and the untagged file, then removes the note', async () => {
    const note = deps(
      JSON.stringify({
        entries: [
          { kind: 'store', window: 'main', stores: ['歌单'], reason: 'page-ended', at: 1 },
          { kind: 'store', stores: ['歌单', '本地音乐'], reason: 'time-limit' },
          { kind: 'tag', path: '/音乐/歌.mp3' },
        ],
      }),
    );
    await tellOfLastQuit(note);
    expect(note.shown[0]).toBe('app.last_quit_unsaved');
    expect(note.shown[1]).toBe(
      'app.last_quit_page_ended{"stores":"歌单"}；app.last_quit_time_limit{"stores":"歌单、本地音乐"}；' +
        'app.last_quit_tag{"path":"/音乐/歌.mp3"}',
    );
    expect(note.remove).toHaveBeenCalledWith('/data/unsaved-at-quit.json');
  });

  it('reads no note larger than the host writes, and says nothing without one', async () => {
    const huge = deps('{"entries":[{"kind":"tag","path":"/a.mp3"}]}', 10_000_000);
    await tellOfLastQuit(huge);
    expect(huge.shown).toEqual([]);
    expect(huge.remove).toHaveBeenCalled();
    const none = deps(null);
    await tellOfLastQuit(none);
    expect(none.shown).toEqual([]);
    expect(none.remove).not.toHaveBeenCalled();
  });
});
