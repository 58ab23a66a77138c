// The main window's side of reading a long song list: the host keeps the answer's body apart, a
// worker of the window receives it as raw bytes and hands the songs back in slices.
import type { MusicItem } from '../music-sheet';
import { getShell } from '../shell';
import { collectSongs, type SongsReply } from './song-lists';

/** What the bridge needs to read an answer off the window's thread. */
export interface AnswerReader {
  /** The raw body of an answer the host kept apart. */
  fetchBody(ticket: string, port?: number): Promise<ArrayBuffer>;
  /** The daily songs in that body, read in a worker. */
  dailySongs(body: ArrayBuffer): Promise<MusicItem[]>;
}

function dailySongsInWorker(body: ArrayBuffer): Promise<MusicItem[]> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./list-worker.ts', import.meta.url), { type: 'module' });
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
  const { take, result } = collectSongs();
  worker.addEventListener('message', (event: MessageEvent<SongsReply>) => {
    if (take(event.data)) worker.terminate();
  });
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    take({ kind: 'refused', reason: event.message || 'the song list reader failed' });
    worker.terminate();
  });
  worker.postMessage({ bytes: body }, [body]);
  return result;
}

/** The reader of this window; none where the shell keeps no bodies apart or workers are missing. */
export function windowAnswerReader(): AnswerReader | undefined {
  const shell = getShell();
  if (!shell?.fetchAnswer || typeof Worker === 'undefined') return undefined;
  const fetchAnswer = shell.fetchAnswer.bind(shell);
  return { fetchBody: (ticket, port) => fetchAnswer(ticket, port), dailySongs: dailySongsInWorker };
}
