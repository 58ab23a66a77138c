// The songs of a list answer, read the same way on the window's thread and in a worker
// (list-worker.ts), and the slices in which a worker hands a long list back.
import type { MusicItem } from '../music-sheet';
import { parseJsonKeepingIds } from './json-ids';
import { asList, asRecord, toNeteaseMusicItem, type Raw } from './items';

const SONGS_PER_MESSAGE = 2000;

export const records = (value: unknown): Raw[] =>
  (asList(value) ?? []).map(asRecord).filter((entry): entry is Raw => entry !== undefined);

// The service may answer a song more than once (in a list, or across detail batches); the page
// counts and lists each song once, in the order it first came.
export function onceEach(songs: MusicItem[]): MusicItem[] {
  const seen = new Set<string>();
  return songs.filter((song) => {
    const id = String(song.id);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/** The daily songs of the answer; none when the service refused. */
export function dailySongsOf(answer: unknown): MusicItem[] {
  const record = asRecord(answer);
  if (record?.code !== 200) return [];
  return onceEach(records(asRecord(record.data)?.dailySongs).map(toNeteaseMusicItem));
}

export type SongsReply =
  { kind: 'songs'; items: MusicItem[] } | { kind: 'done' } | { kind: 'refused'; reason: string };

/**
 * Reads the daily songs of the answer's UTF-8 bytes and sends them in slices, then "done"; an
 * answer that is not JSON is sent back as its reason. Each slice is one message: the window takes
 * a few thousand songs per turn instead of all of them at once.
 */
export function sendDailySongs(
  bytes: ArrayBuffer,
  post: (reply: SongsReply) => void,
  songsPerMessage = SONGS_PER_MESSAGE,
): void {
  let songs: MusicItem[];
  try {
    songs = dailySongsOf(parseJsonKeepingIds(new TextDecoder().decode(bytes)));
  } catch (error) {
    return post({ kind: 'refused', reason: error instanceof Error ? error.message : String(error) });
  }
  for (let from = 0; from < songs.length; from += songsPerMessage)
    post({ kind: 'songs', items: songs.slice(from, from + songsPerMessage) });
  post({ kind: 'done' });
}

/**
 * Puts sent songs back together; `take` answers whether the reply was the last. The result
 * rejects with the reason of a refused answer, and with a broken reader's reply.
 */
export function collectSongs(): { take(reply: SongsReply): boolean; result: Promise<MusicItem[]> } {
  const songs: MusicItem[] = [];
  let resolve!: (songs: MusicItem[]) => void;
  let reject!: (error: Error) => void;
  const result = new Promise<MusicItem[]>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  const take = (reply: SongsReply): boolean => {
    switch (reply?.kind) {
      case 'songs':
        for (const item of reply.items) songs.push(item);
        return false;
      case 'done':
        resolve(songs);
        return true;
      case 'refused':
        reject(new Error(reply.reason));
        return true;
    }
    reject(new Error('the song list reader broke off'));
    return true;
  };
  return { take, result };
}
