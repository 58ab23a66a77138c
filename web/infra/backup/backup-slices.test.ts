import { describe, expect, it } from 'vitest';
import { collectBackup, sendBackup, type BackupReply } from './backup-slices';
import { UNSUPPORTED_FORMAT, readBackup } from './format';

const song = (id: string | number) => ({ platform: 'qq', id, title: `歌 ${id}` });

// What a worker would send for `text`, taken in by the window's side.
function roundTrip(text: string, songsPerMessage = 2) {
  const replies: BackupReply[] = [];
  sendBackup(text, 7, (reply) => replies.push(reply), songsPerMessage);
  const { take, result } = collectBackup();
  const last = replies.map((reply) => take(reply));
  return { replies, last, result };
}

describe('a backup sent in slices', () => {
  it('comes back as the document read in one piece, ids beyond 2^53 kept', async () => {
    const text = `{"version":1,"createdAt":3,"musicSheets":[
      {"id":"favorite","title":"默认收藏","musicList":[
        {"platform":"qq","id":12345678901234567890},{"platform":"qq","id":12345678901234567891}]},
      {"id":"s1","title":"长","musicList":${JSON.stringify([1, 2, 3, 4, 5, 3].map(song))}},
      {"id":"s2","title":"空","musicList":[]}]}`;
    const { replies, last, result } = roundTrip(text);
    // The songs went in several messages, and only the end said it was the last.
    expect(replies.filter((r) => r.kind === 'songs').length).toBe(4);
    expect(last.filter(Boolean)).toHaveLength(1);
    expect(last.at(-1)).toBe(true);
    const read = await result;
    expect(read).toEqual(readBackup(text, 7));
    expect(read?.sheets[0].musicList.map((m) => m.id)).toEqual([
      '12345678901234567890',
      '12345678901234567891',
    ]);
  });

  it.each([
    ['a sheet outside the shape', '{"version":1,"musicSheets":[{"id":1,"title":null,"musicList":"x"}]}'],
    ['a list nested past the limit', `{"musicSheets":${'['.repeat(200)}${']'.repeat(200)}}`],
  ])('refuses %s whole, with no sheet sent', async (_, text) => {
    const { replies, result } = roundTrip(text);
    expect(replies).toEqual([{ kind: 'refused', reason: UNSUPPORTED_FORMAT }]);
    await expect(result).rejects.toThrow(UNSUPPORTED_FORMAT);
  });

  it.each<[string, BackupReply[]]>([
    ['a file the worker could not read', [{ kind: 'unread' }]],
    ['songs of a sheet never announced', [{ kind: 'songs', index: 0, text: '[]', count: 0 }]],
  ])('gives null for %s', async (_, replies) => {
    const { take, result } = collectBackup();
    expect(take(replies[0])).toBe(true);
    expect(await result).toBeNull();
  });
});
