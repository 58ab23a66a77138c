import { rawText } from './document';
import type { MusicSheetDocument } from './types';

const SLICE = 1000;
const encoder = new TextEncoder();
const BUDGET_MS = 6;
// Characters per piece handed to the host: small enough that one bridge message is quick.
const PIECE_CHARS = 1 << 19;

function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// A 100000-song document is tens of megabytes of JSON: written in one go it holds the window's
// script thread for hundreds of milliseconds. This writes it in slices, lets the window run
// between them, and returns the text in pieces of about half a megabyte for the host (joining
// them all at the end would itself hold the thread). The lists are replaced, never changed in
// place, so the ones taken at the start still hold that moment's state; a stored song refreshed
// meanwhile is written as it is now.
export async function serializeSheetDocument(
  doc: MusicSheetDocument,
  yieldTurn: () => Promise<void> = nextTurn,
  budgetMs = BUDGET_MS,
  asBytes = false,
): Promise<Array<string | Uint8Array>> {
  const { relations, items, ...small } = doc;
  const keys = Object.keys(items);
  const pieces = new PieceBuilder(asBytes);
  let sliceStart = performance.now();
  const pause = async () => {
    if (performance.now() - sliceStart < budgetMs) return;
    await yieldTurn();
    sliceStart = performance.now();
  };

  const head = JSON.stringify(small).slice(0, -1);
  pieces.add(`${head}${head === '{' ? '' : ','}"relations":[`);
  for (let i = 0; i < relations.length; i += SLICE) {
    pieces.add((i === 0 ? '' : ',') + JSON.stringify(relations.slice(i, i + SLICE)).slice(1, -1));
    await pause();
  }
  pieces.add('],"items":{');
  let first = true;
  for (let i = 0; i < keys.length; i += SLICE) {
    const entries: string[] = [];
    for (const key of keys.slice(i, i + SLICE)) {
      const item = items[key];
      if (item === undefined) continue;
      rawText(item);
      entries.push(JSON.stringify(key) + ':' + JSON.stringify(item));
    }
    if (entries.length > 0) {
      pieces.add((first ? '' : ',') + entries.join(','));
      first = false;
    }
    await pause();
  }
  pieces.add('}}');
  return pieces.finish();
}

class PieceBuilder {
  private readonly pieces: Array<string | Uint8Array> = [];
  private current: string[] = [];
  private size = 0;

  constructor(private readonly asBytes: boolean) {}

  add(fragment: string): void {
    this.current.push(fragment);
    this.size += fragment.length;
    if (this.size >= PIECE_CHARS) this.close();
  }

  finish(): Array<string | Uint8Array> {
    if (this.current.length > 0) this.close();
    return this.pieces;
  }

  private close(): void {
    const text = this.current.join('');
    // Encoding to UTF-8 costs about as much as writing the JSON: done here, a piece at a time.
    this.pieces.push(this.asBytes ? encoder.encode(text) : text);
    this.current = [];
    this.size = 0;
  }
}
