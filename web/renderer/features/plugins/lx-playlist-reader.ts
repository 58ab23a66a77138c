// The main window's side of reading an LX playlist file: a worker reads it (see
// lx-playlist-worker.ts) and the lists are put back together here from its slices.
import { PackedSongs } from '@infra/music-sheet';
import { LxPlaylistError, readLxPlaylistAt, type LxPlaylist, type LxPlaylistFailure } from './lx-playlist';

/** A list read from the file, its songs kept packed until a sheet takes them. */
export interface ReadPlaylist extends Omit<LxPlaylist, 'musicItems'> {
  musicItems: PackedSongs;
}

export type PlaylistReply =
  | { kind: 'list'; index: number; name: string; skipped: number }
  | { kind: 'items'; index: number; text: string; count: number }
  | { kind: 'done'; lists: number }
  | { kind: 'failed'; failure: LxPlaylistFailure };

/** Collects a worker's replies into lists; `done` or `failed` settles it. */
export function collectPlaylist(): {
  take(reply: PlaylistReply): boolean;
  result: Promise<ReadPlaylist[]>;
} {
  const lists: ReadPlaylist[] = [];
  let resolve!: (lists: ReadPlaylist[]) => void;
  let reject!: (error: LxPlaylistError) => void;
  const result = new Promise<ReadPlaylist[]>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  const take = (reply: PlaylistReply): boolean => {
    switch (reply?.kind) {
      case 'list':
        lists[reply.index] = { name: reply.name, musicItems: new PackedSongs(), skipped: reply.skipped };
        return false;
      case 'items':
        lists[reply.index].musicItems.pushText(reply.text, reply.count);
        return false;
      case 'done':
        resolve(lists.slice(0, reply.lists));
        return true;
      default:
        reject(new LxPlaylistError(reply?.kind === 'failed' ? reply.failure : 'unreadable'));
        return true;
    }
  };
  return { take, result };
}

/** Reads the playlist file at an asset address in a worker; where there is none, here. */
export function readLxPlaylistOffThread(address: string): Promise<ReadPlaylist[]> {
  if (typeof Worker === 'undefined') return readHere(address);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./lx-playlist-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return readHere(address);
  }
  const { take, result } = collectPlaylist();
  worker.addEventListener('message', (event: MessageEvent<PlaylistReply>) => {
    if (take(event.data)) worker.terminate();
  });
  worker.addEventListener('error', () => {
    take({ kind: 'failed', failure: 'unreadable' });
    worker.terminate();
  });
  worker.postMessage({ address });
  return result;
}

async function readHere(address: string): Promise<ReadPlaylist[]> {
  const lists = await readLxPlaylistAt(address);
  return lists.map((list) => ({ ...list, musicItems: PackedSongs.of(list.musicItems) }));
}
