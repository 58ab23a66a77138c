import { nextTurn } from '../storage';
import type { LocalMusicDocument } from './library';

const SLICE = 500;
const BUDGET_MS = 6;
// Characters per piece handed to the host: small enough that one bridge message is quick.
const PIECE_CHARS = 1 << 19;

// A library of 10,000 tracks is a few MB of JSON: written in one go it held the window's script
// thread for tens of milliseconds after every scan. This writes the tracks in slices, lets the
// window run between them, and returns the text in pieces for the host. The track list is
// replaced, never changed in place, so the one taken at the start still holds that moment's state.
export async function serializeLibraryDocument(
  doc: LocalMusicDocument,
  yieldTurn: () => Promise<void> = nextTurn,
  budgetMs = BUDGET_MS,
): Promise<string[]> {
  const { items, ...rest } = doc;
  const pieces: string[] = [];
  let current: string[] = [];
  let size = 0;
  const add = (fragment: string) => {
    current.push(fragment);
    size += fragment.length;
    if (size < PIECE_CHARS) return;
    pieces.push(current.join(''));
    current = [];
    size = 0;
  };
  let sliceStart = performance.now();

  const head = JSON.stringify(rest).slice(0, -1);
  add(`${head}${head === '{' ? '' : ','}"items":[`);
  for (let at = 0; at < items.length; at += SLICE) {
    add((at === 0 ? '' : ',') + JSON.stringify(items.slice(at, at + SLICE)).slice(1, -1));
    if (performance.now() - sliceStart >= budgetMs) {
      await yieldTurn();
      sliceStart = performance.now();
    }
  }
  add(']}');
  if (current.length > 0) pieces.push(current.join(''));
  return pieces;
}
