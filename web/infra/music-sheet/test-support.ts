import { createDefaultDocument } from './document';
import type { DocumentFile } from './store';
import type { MusicSheetDocument, SheetItem, SheetRelation } from './types';

// A document as the file gives it: the relations a list, which the store's first use takes in.
export type InitialDocument = Partial<Omit<MusicSheetDocument, 'relations'>> & {
  relations?: readonly SheetRelation[];
};

// The document in memory, with the number of saves asked for.
export function memoryFile(initial: InitialDocument = {}): DocumentFile & { saves: number } {
  let doc: MusicSheetDocument | null = null;
  return {
    saves: 0,
    async load() {
      doc ??= { ...createDefaultDocument(1), ...initial } as MusicSheetDocument;
      return doc;
    },
    get() {
      if (!doc) throw new Error('not loaded');
      return doc;
    },
    isLoaded: () => doc !== null,
    scheduleSave() {
      this.saves += 1;
    },
  };
}

export function song(id: string | number, fields: Record<string, unknown> = {}) {
  return {
    platform: 'netease',
    id,
    title: `歌曲 ${id}`,
    artist: '歌手',
    album: '专辑',
    artwork: `cover-${id}`,
    ...fields,
  };
}

export function relations(sheetId: string, count: number, start = 0): SheetRelation[] {
  return Array.from({ length: count }, (_, i) => ({
    sheetId,
    platform: 'netease',
    musicId: String(start + i),
    sortOrder: start + i,
    addedAt: 1,
  }));
}

// The stored songs as the file keeps them, by joined key.
export function storedByKey(doc: MusicSheetDocument): Record<string, SheetItem> {
  const byKey: Record<string, SheetItem> = {};
  for (const [platform, songs] of doc.items.groups()) {
    for (const [id, item] of songs) byKey[`${platform}\u0000${id}`] = item;
  }
  return byKey;
}

// The JSON value a save of the document should write.
export function asWritten(doc: MusicSheetDocument): unknown {
  return JSON.parse(JSON.stringify({ ...doc, items: storedByKey(doc) }));
}
