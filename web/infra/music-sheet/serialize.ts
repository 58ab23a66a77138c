import type { MusicSheetDocument } from './types';

const SLICE = 2000;
const BUDGET_MS = 6;
// Characters per piece handed to the host: small enough that one bridge message is quick.
const PIECE_CHARS = 1 << 20;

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
// between them, and returns the text in pieces of about a megabyte for the host. The lists are replaced, never changed in place, so the ones taken at the start
// still hold that moment's state; a stored song refreshed meanwhile is written as it is now.
export async function serializeSheetDocument(
  doc: MusicSheetDocument,
  yieldTurn: () => Promise<void> = nextTurn,
  budgetMs = BUDGET_MS,
): Promise<string[]> {
  const { relations, items, ...small } = doc;
  const keys = Object.keys(items);
  let sliceStart = performance.now();
  const pause = async () => {
    if (performance.now() - sliceStart < budgetMs) return;
    await yieldTurn();
    sliceStart = performance.now();
  };

  const relationParts: string[] = [];
  for (let i = 0; i < relations.length; i += SLICE) {
    relationParts.push(JSON.stringify(relations.slice(i, i + SLICE)).slice(1, -1));
    await pause();
  }
  const itemParts: string[] = [];
  for (let i = 0; i < keys.length; i += SLICE) {
    const entries: string[] = [];
    for (const key of keys.slice(i, i + SLICE)) {
      const item = items[key];
      if (item !== undefined) entries.push(JSON.stringify(key) + ':' + JSON.stringify(item));
    }
    if (entries.length > 0) itemParts.push(entries.join(','));
    await pause();
  }
  const head = JSON.stringify(small).slice(0, -1);
  const fragments = [
    `${head}${head === '{' ? '' : ','}"relations":[`,
    ...withCommas(relationParts),
    '],"items":{',
    ...withCommas(itemParts),
    '}}',
  ];
  return intoPieces(fragments);
}

function withCommas(parts: string[]): string[] {
  return parts.map((part, index) => (index === 0 ? part : ',' + part));
}

function intoPieces(fragments: string[]): string[] {
  const pieces: string[] = [];
  let current: string[] = [];
  let size = 0;
  for (const fragment of fragments) {
    current.push(fragment);
    size += fragment.length;
    if (size >= PIECE_CHARS) {
      pieces.push(current.join(''));
      current = [];
      size = 0;
    }
  }
  if (current.length > 0) pieces.push(current.join(''));
  return pieces;
}
