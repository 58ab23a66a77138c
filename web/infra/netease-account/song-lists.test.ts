import { describe, expect, it } from 'vitest';
import { collectSongs, dailySongsOf, sendDailySongs, type SongsReply } from './song-lists';
import { parseJsonKeepingIds } from './json-ids';

const BIG_ID = '1859245776123456789';
const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;

// What the worker sends for `text`, taken in by the window's side.
function roundTrip(text: string, songsPerMessage = 2) {
  const replies: SongsReply[] = [];
  sendDailySongs(bytes(text), (reply) => replies.push(reply), songsPerMessage);
  const { take, result } = collectSongs();
  const last = replies.map((reply) => take(reply));
  return { replies, last, result };
}

describe('daily songs sent in slices', () => {
  it('come back as read in one piece: ids beyond 2^53 kept, each song once, in order', async () => {
    const song = (id: string, name: string) =>
      `{"id":${id},"name":"${name}","ar":[{"name":"歌手"}],"dt":1000}`;
    const text = `{"code":200,"data":{"dailySongs":[${[
      song(BIG_ID, '一'),
      song('2', '二'),
      song(BIG_ID, '一又来'),
      song('3', '三'),
      song('4', '四'),
    ].join(',')}]}}`;
    const { replies, last, result } = roundTrip(text);
    expect(replies.filter((reply) => reply.kind === 'songs')).toHaveLength(2);
    expect(last.filter(Boolean)).toEqual([true]);
    expect(last.at(-1)).toBe(true);
    const songs = await result;
    expect(songs).toEqual(dailySongsOf(parseJsonKeepingIds(text)));
    expect(songs.map((item) => [item.id, item.title])).toEqual([
      [BIG_ID, '一'],
      ['2', '二'],
      ['3', '三'],
      ['4', '四'],
    ]);
  });

  it.each([
    ['a refusal', '{"code":405,"data":{"dailySongs":[{"id":1}]}}'],
    ['no list', '{"code":200,"data":{}}'],
  ])('are none for %s', async (_name, text) => {
    const { replies, result } = roundTrip(text);
    expect(replies).toEqual([{ kind: 'done' }]);
    expect(await result).toEqual([]);
  });

  it('fail for an answer that is not JSON, and for a reader that broke off', async () => {
    const { replies, result } = roundTrip('<html>');
    expect(replies.map((reply) => reply.kind)).toEqual(['refused']);
    await expect(result).rejects.toThrow();
    const broken = collectSongs();
    expect(broken.take(undefined as unknown as SongsReply)).toBe(true);
    await expect(broken.result).rejects.toThrow('the song list reader broke off');
  });
});
