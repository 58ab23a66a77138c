// A backup read in a worker comes back to the main window in slices: first the document's facts
// and its sheets' titles, then each sheet's songs as the JSON texts of a few thousand songs (the
// window makes them into objects a part per turn), then the end. A refused file comes back as its
// reason, and nothing else.
import { PackedSongs } from '../music-sheet';
import { NotJsonError, readBackup, type BackupDocument } from './format';
import type { BackupSheet } from './hash';

const SONGS_PER_MESSAGE = 2000;

export type BackupReply =
  | {
      kind: 'head';
      document: Omit<BackupDocument, 'sheets'>;
      sheets: Array<{ id: string; title: string }>;
    }
  | { kind: 'songs'; index: number; text: string; count: number }
  | { kind: 'done' }
  /** `notJson`: the text is not JSON at all (a server file read half written, say). */
  | { kind: 'refused'; reason: string; notJson?: { cutOff: boolean; detail: string } }
  /** The file could not be read there: the caller reads it the usual way. */
  | { kind: 'unread' };

/** Reads the backup in `text` (as readBackup does) and sends it as slices. */
export function sendBackup(
  text: string,
  now: number,
  post: (reply: BackupReply) => void,
  songsPerMessage = SONGS_PER_MESSAGE,
): void {
  let backup: BackupDocument;
  try {
    backup = readBackup(text, now);
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return post(
      error instanceof NotJsonError
        ? { kind: 'refused', reason, notJson: { cutOff: error.cutOff, detail: error.detail } }
        : { kind: 'refused', reason },
    );
  }
  const { sheets, ...document } = backup;
  post({ kind: 'head', document, sheets: sheets.map(({ id, title }) => ({ id, title })) });
  sheets.forEach((sheet, index) => {
    for (let from = 0; from < sheet.musicList.length; from += songsPerMessage) {
      const songs = sheet.musicList.slice(from, from + songsPerMessage);
      post({ kind: 'songs', index, text: JSON.stringify(songs), count: songs.length });
    }
  });
  post({ kind: 'done' });
}

/**
 * Puts a sent backup back together; `take` answers whether the reply was the last. The result
 * rejects as readBackup would have thrown (a NotJsonError for text that is not JSON, so that a
 * caller can tell a torn read from a document of the wrong shape); a file that could not be read
 * there, or a reply out of order (a broken reader), gives null.
 */
export function collectBackup(): {
  take(reply: BackupReply): boolean;
  result: Promise<BackupDocument | null>;
} {
  let head: Extract<BackupReply, { kind: 'head' }> | null = null;
  const songs: PackedSongs[] = [];
  let settle!: (value: Promise<BackupDocument | null> | BackupDocument | null) => void;
  const result = new Promise<BackupDocument | null>((resolve) => {
    settle = resolve;
  });
  const finish = async (): Promise<BackupDocument | null> => {
    if (!head) return null;
    const sheets: BackupSheet[] = [];
    for (const [index, { id, title }] of head.sheets.entries())
      sheets.push({ id, title, musicList: (await songs[index].unpack()) as BackupSheet['musicList'] });
    return { ...head.document, sheets };
  };
  const take = (reply: BackupReply): boolean => {
    switch (reply?.kind) {
      case 'head':
        head = reply;
        head.sheets.forEach((_, index) => (songs[index] = new PackedSongs()));
        return false;
      case 'songs':
        if (!songs[reply.index]) break;
        songs[reply.index].pushText(reply.text, reply.count);
        return false;
      case 'done':
        settle(finish());
        return true;
      case 'refused':
        settle(
          Promise.reject(
            reply.notJson
              ? new NotJsonError(reply.notJson.cutOff, reply.notJson.detail)
              : new Error(reply.reason),
          ),
        );
        return true;
    }
    settle(null);
    return true;
  };
  return { take, result };
}
