import { nextTurn } from '../storage';
import { rawText } from './document';
import type { MusicSheetDocument, SheetItem, SheetRelation } from './types';

// Songs and relations per slice: the unit of work between turns of the event loop, and the unit
// that a later save may reuse unchanged. The budget is only checked between slices: a slice of 500
// songs written for the first time (each one's full copy made into JSON) held the window 15-27 ms,
// every slice of a save, where a slice of 100 stays within the budget.
const ITEM_SLICE = 100;
const RELATION_SLICE = 500;
const BUDGET_MS = 10;
const encoder = new TextEncoder();

export type SheetPiece = string | Uint8Array;

interface Slice<T> {
  // What the piece was made from, compared by identity: records are replaced, never changed in
  // place, so the same records give the same text.
  records: T[];
  keys?: string[];
  piece: SheetPiece;
}

function sameSlice<T>(
  cached: Slice<T> | undefined,
  records: readonly T[],
  keys?: readonly string[],
): boolean {
  if (!cached || cached.records.length !== records.length) return false;
  for (let i = 0; i < records.length; i += 1) {
    if (cached.records[i] !== records[i]) return false;
    if (keys && cached.keys?.[i] !== keys[i]) return false;
  }
  return true;
}

// A 100000-song document is tens of megabytes of JSON: written in one go it holds the window's
// script thread for hundreds of milliseconds, and encoding it as UTF-8 costs as much again. The
// writer makes it in slices, lets the window run between them, and keeps each slice's piece: a
// later save reuses every slice whose records are the same objects, so after a reorder only the
// relations are written again, and after adding a few songs only their slices. The lists are
// replaced, never changed in place, so the ones taken at the start still hold that moment's
// state; a stored song refreshed meanwhile is written as it is now.
export class SheetDocumentWriter {
  private itemSlices: Array<Slice<SheetItem>> = [];
  private relationSlices: Array<Slice<SheetRelation>> = [];
  private asBytes = false;

  constructor(
    private readonly yieldTurn: () => Promise<void> = nextTurn,
    private readonly budgetMs = BUDGET_MS,
  ) {}

  async write(doc: MusicSheetDocument, asBytes = false): Promise<SheetPiece[]> {
    if (asBytes !== this.asBytes) {
      this.itemSlices = [];
      this.relationSlices = [];
      this.asBytes = asBytes;
    }
    const { relations, items, ...small } = doc;
    const keys = Object.keys(items);
    const pieces: SheetPiece[] = [];
    let sliceStart = performance.now();
    const pause = async () => {
      if (performance.now() - sliceStart < this.budgetMs) return;
      await this.yieldTurn();
      sliceStart = performance.now();
    };
    const add = (text: string) => pieces.push(this.asBytes ? encoder.encode(text) : text);

    const head = JSON.stringify(small).slice(0, -1);
    add(`${head}${head === '{' ? '' : ','}"relations":[`);
    const relationSlices: Array<Slice<SheetRelation>> = [];
    for (let i = 0; i < relations.length; i += RELATION_SLICE) {
      const records = relations.slice(i, i + RELATION_SLICE);
      const index = relationSlices.length;
      let slice = this.relationSlices[index];
      if (!sameSlice(slice, records)) {
        slice = { records, piece: this.piece(JSON.stringify(records).slice(1, -1)) };
      }
      relationSlices.push(slice);
      if (i > 0) add(',');
      pieces.push(slice.piece);
      await pause();
    }
    this.relationSlices = relationSlices;

    add('],"items":{');
    const itemSlices: Array<Slice<SheetItem>> = [];
    let first = true;
    for (let i = 0; i < keys.length; i += ITEM_SLICE) {
      const sliceKeys: string[] = [];
      const records: SheetItem[] = [];
      for (const key of keys.slice(i, i + ITEM_SLICE)) {
        const item = items[key];
        if (item === undefined) continue;
        sliceKeys.push(key);
        records.push(item);
      }
      const index = itemSlices.length;
      let slice = this.itemSlices[index];
      if (!sameSlice(slice, records, sliceKeys)) {
        const entries = records.map((item, j) => {
          rawText(item);
          return JSON.stringify(sliceKeys[j]) + ':' + JSON.stringify(item);
        });
        slice = { records, keys: sliceKeys, piece: this.piece(entries.join(',')) };
      }
      itemSlices.push(slice);
      if (records.length > 0) {
        if (!first) add(',');
        pieces.push(slice.piece);
        first = false;
      }
      await pause();
    }
    this.itemSlices = itemSlices;
    add('}}');
    return pieces;
  }

  private piece(text: string): SheetPiece {
    return this.asBytes ? encoder.encode(text) : text;
  }
}

// One document written without keeping anything for a later save.
export function serializeSheetDocument(
  doc: MusicSheetDocument,
  yieldTurn: () => Promise<void> = nextTurn,
  budgetMs = BUDGET_MS,
): Promise<SheetPiece[]> {
  return new SheetDocumentWriter(yieldTurn, budgetMs).write(doc);
}
