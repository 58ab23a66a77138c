import { nextTurn } from '../storage';
import { rawText } from './document';
import type { MusicSheetDocument, SheetItem, SheetRelation } from './types';

// Songs per slice: the unit of work between turns of the event loop, and the unit that a later
// save may reuse unchanged (the relations' unit is their list's chunk). The budget is only checked
// between slices: a slice of 500 songs written for the first time (each one's full copy made into
// JSON) held the window 15-27 ms, every slice of a save, where a slice of 100 stays within it.
const ITEM_SLICE = 100;
const BUDGET_MS = 10;
const encoder = new TextEncoder();

export type SheetPiece = string | Uint8Array;

interface SongSlice {
  // What the piece was made from, compared by identity: records are replaced, never changed in
  // place, so the same records under the same ids give the same text.
  records: SheetItem[];
  ids: string[];
  piece: SheetPiece;
}

function sameSlice(
  cached: SongSlice | undefined,
  records: readonly SheetItem[],
  ids: readonly string[],
): boolean {
  if (!cached || cached.records.length !== records.length) return false;
  for (let i = 0; i < records.length; i += 1) {
    if (cached.records[i] !== records[i] || cached.ids[i] !== ids[i]) return false;
  }
  return true;
}

// A 100000-song document is tens of megabytes of JSON: written in one go it holds the window's
// script thread for hundreds of milliseconds, and encoding it as UTF-8 costs as much again. The
// writer makes it in slices, lets the window run between them, and keeps each slice's piece: a
// later save reuses every slice whose records are the same objects, and every chunk of relations
// it wrote before: after a reorder only the chunks holding the sheet's relations are written
// again, and after adding a few songs only their slices. The lists are replaced, never changed in
// place, so the ones taken at the start still hold that moment's state. The stored songs are
// written as they are when their slice is written: a song stored meanwhile is written too, which
// costs the file nothing but an entry no relation names yet.
export class SheetDocumentWriter {
  // The stored songs' slices by part of the songs (a part holds songs of one platform): songs
  // added to one part leave the slices of the others as they were.
  private itemSlices = new Map<Map<string, SheetItem>, SongSlice[]>();
  private relationPieces = new Map<readonly SheetRelation[], SheetPiece>();
  private asBytes = false;

  constructor(
    private readonly yieldTurn: () => Promise<void> = nextTurn,
    private readonly budgetMs = BUDGET_MS,
  ) {}

  async write(doc: MusicSheetDocument, asBytes = false): Promise<SheetPiece[]> {
    if (asBytes !== this.asBytes) {
      this.itemSlices = new Map();
      this.relationPieces = new Map();
      this.asBytes = asBytes;
    }
    const { relations, items, looseSongs: _loose, ...small } = doc;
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
    const relationPieces = new Map<readonly SheetRelation[], SheetPiece>();
    for (const chunk of relations.chunks) {
      // A chunk is never changed once made: the same chunk gives the same text.
      const piece = this.relationPieces.get(chunk) ?? this.piece(JSON.stringify(chunk).slice(1, -1));
      if (relationPieces.size > 0) add(',');
      relationPieces.set(chunk, piece);
      pieces.push(piece);
      await pause();
    }
    this.relationPieces = relationPieces;

    add('],"items":{');
    const itemSlices = new Map<Map<string, SheetItem>, SongSlice[]>();
    let first = true;
    for (const [platform, songs] of items.groups()) {
      const cached = this.itemSlices.get(songs) ?? [];
      const made: SongSlice[] = [];
      for (const [ids, records] of songSlices(songs)) {
        let slice = cached[made.length];
        if (!sameSlice(slice, records, ids)) {
          slice = { records, ids, piece: this.piece(songEntries(platform, ids, records)) };
        }
        made.push(slice);
        if (!first) add(',');
        pieces.push(slice.piece);
        first = false;
        await pause();
      }
      itemSlices.set(songs, made);
    }
    this.itemSlices = itemSlices;
    // Read last: a song stored while this save ran is written above, and its relation is not.
    add(doc.looseSongs === true ? '},"looseSongs":true}' : '}}');
    return pieces;
  }

  private piece(text: string): SheetPiece {
    return this.asBytes ? encoder.encode(text) : text;
  }
}

// A part of the stored songs, ITEM_SLICE at a time: their ids and their records.
function* songSlices(songs: Map<string, SheetItem>): Generator<[string[], SheetItem[]]> {
  let ids: string[] = [];
  let records: SheetItem[] = [];
  for (const [id, record] of songs) {
    ids.push(id);
    records.push(record);
    if (ids.length === ITEM_SLICE) {
      yield [ids, records];
      ids = [];
      records = [];
    }
  }
  if (ids.length > 0) yield [ids, records];
}

// The entries of a slice of songs as the file keeps them, by joined key, written by one
// JSON.stringify of an object holding them: a text per song joined afterwards left the collector
// a few hundred strings per slice to sweep, and the first save of a large sheet paused on it.
// The joined key always holds a NUL, so it is never an index and the object keeps the order given.
function songEntries(platform: string, ids: readonly string[], records: readonly SheetItem[]): string {
  const entries: Record<string, SheetItem> = {};
  const keyStart = platform + '\u0000';
  records.forEach((item, j) => {
    rawText(item);
    entries[keyStart + ids[j]] = item;
  });
  return JSON.stringify(entries).slice(1, -1);
}

// One document written without keeping anything for a later save.
export function serializeSheetDocument(
  doc: MusicSheetDocument,
  yieldTurn: () => Promise<void> = nextTurn,
  budgetMs = BUDGET_MS,
): Promise<SheetPiece[]> {
  return new SheetDocumentWriter(yieldTurn, budgetMs).write(doc);
}
