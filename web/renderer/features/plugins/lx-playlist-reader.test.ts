import { describe, expect, it } from 'vitest';
import { LxPlaylistError } from './lx-playlist';
import { collectPlaylist, type PlaylistReply } from './lx-playlist-reader';

const song = (id: number) => ({ platform: 'kw', id: String(id) });

describe('putting the worker slices back together', () => {
  it('rebuilds every list in order from its slices', async () => {
    const { take, result } = collectPlaylist();
    const replies: PlaylistReply[] = [
      { kind: 'list', index: 0, name: '甲', skipped: 2 },
      { kind: 'items', index: 0, text: JSON.stringify([song(1), song(2)]), count: 2 },
      { kind: 'items', index: 0, text: JSON.stringify([song(3)]), count: 1 },
      { kind: 'list', index: 1, name: '乙', skipped: 0 },
      { kind: 'done', lists: 2 },
    ];
    expect(replies.map((reply) => take(reply))).toEqual([false, false, false, false, true]);
    const lists = await result;
    expect(
      lists.map(({ name, skipped, musicItems }) => ({ name, skipped, count: musicItems.length })),
    ).toEqual([
      { name: '甲', skipped: 2, count: 3 },
      { name: '乙', skipped: 0, count: 0 },
    ]);
    expect(await lists[0].musicItems.unpack()).toEqual([song(1), song(2), song(3)]);
  });

  it.each([
    [{ kind: 'failed', failure: 'too-large' }, 'too-large'],
    [{ kind: 'failed', failure: 'unreadable' }, 'unreadable'],
    [{ kind: 'something else' }, 'unreadable'],
  ])('fails with the worker failure %j', async (reply, kind) => {
    const { take, result } = collectPlaylist();
    expect(take(reply as PlaylistReply)).toBe(true);
    const error = await result.catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(LxPlaylistError);
    expect((error as LxPlaylistError).kind).toBe(kind);
  });
});
