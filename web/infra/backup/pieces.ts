// A backup of 100,000 songs is 20 MB or more of JSON: written by one JSON.stringify, and then
// copied into a host call's JSON, it held the window for a third of a second. It is made here as
// UTF-8 pieces, a few hundred songs at a time, letting the window run between them, and goes to
// the host as the call's body.
import { nextTurn } from '../storage';
import { BACKUP_VERSION, RESTORED_LIMIT, type Descent } from './format';
import type { BackupSheet } from './hash';

const SONGS_PER_PIECE = 500;
const BUDGET_MS = 8;
const encoder = new TextEncoder();

/** The backup of `sheets` as JSON in UTF-8 pieces: the document makeBackup gives, as its text. */
export async function backupPieces(
  sheets: readonly BackupSheet[],
  now: number,
  descent?: Descent,
  yieldTurn: () => Promise<void> = nextTurn,
): Promise<Uint8Array[]> {
  const pieces: Uint8Array[] = [];
  let sliceStart = performance.now();
  const add = async (text: string) => {
    pieces.push(encoder.encode(text));
    if (performance.now() - sliceStart < BUDGET_MS) return;
    await yieldTurn();
    sliceStart = performance.now();
  };
  const generation = descent?.generation ?? 0;
  const lineage = descent?.lineage ?? [];
  const counted = generation > 0 ? `"generation":${generation},` : '';
  const made = lineage.length > 0 ? `"lineage":${JSON.stringify(lineage)},` : '';
  const back = descent?.restored?.length
    ? `"restored":${JSON.stringify(descent.restored.slice(0, RESTORED_LIMIT))},`
    : '';
  await add(
    `{"version":${BACKUP_VERSION},"createdAt":${JSON.stringify(now)},${counted}${made}${back}"musicSheets":[`,
  );
  for (const [index, { id, title, musicList }] of sheets.entries()) {
    await add(
      `${index > 0 ? ',' : ''}{"id":${JSON.stringify(id)},"title":${JSON.stringify(title)},"musicList":[`,
    );
    for (let from = 0; from < musicList.length; from += SONGS_PER_PIECE) {
      const songs = JSON.stringify(musicList.slice(from, from + SONGS_PER_PIECE)).slice(1, -1);
      await add(from > 0 ? `,${songs}` : songs);
    }
    await add(']}');
  }
  await add(']}');
  return pieces;
}

/** Whether `bytes` hold the pieces, one after another and nothing else; compared in slices. */
export async function holdsPieces(
  bytes: Uint8Array,
  pieces: readonly Uint8Array[],
  yieldTurn: () => Promise<void> = nextTurn,
): Promise<boolean> {
  if (bytes.length !== pieces.reduce((sum, piece) => sum + piece.length, 0)) return false;
  let at = 0;
  let sliceStart = performance.now();
  for (const piece of pieces) {
    for (let i = 0; i < piece.length; i += 1) if (bytes[at + i] !== piece[i]) return false;
    at += piece.length;
    if (performance.now() - sliceStart < BUDGET_MS) continue;
    await yieldTurn();
    sliceStart = performance.now();
  }
  return true;
}
