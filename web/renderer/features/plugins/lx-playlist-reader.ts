// The main window's side of reading an LX playlist file: a worker reads it (see
// lx-playlist-worker.ts) and the lists are put back together here from its slices.
import { LxPlaylistError, readLxPlaylistAt, type LxPlaylist, type LxPlaylistFailure } from './lx-playlist';

export type PlaylistReply =
  | { kind: 'list'; index: number; name: string; skipped: number }
  | { kind: 'items'; index: number; items: Record<string, unknown>[] }
  | { kind: 'done'; lists: number }
  | { kind: 'failed'; failure: LxPlaylistFailure };

/** Collects a worker's replies into lists; `done` or `failed` settles it. */
export function collectPlaylist(): {
  take(reply: PlaylistReply): boolean;
  result: Promise<LxPlaylist[]>;
} {
  const lists: LxPlaylist[] = [];
  let resolve!: (lists: LxPlaylist[]) => void;
  let reject!: (error: LxPlaylistError) => void;
  const result = new Promise<LxPlaylist[]>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  const take = (reply: PlaylistReply): boolean => {
    switch (reply?.kind) {
      case 'list':
        lists[reply.index] = { name: reply.name, musicItems: [], skipped: reply.skipped };
        return false;
      case 'items':
        for (const item of reply.items) lists[reply.index].musicItems.push(item);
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
export function readLxPlaylistOffThread(address: string): Promise<LxPlaylist[]> {
  if (typeof Worker === 'undefined') return readLxPlaylistAt(address);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./lx-playlist-worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return readLxPlaylistAt(address);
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
