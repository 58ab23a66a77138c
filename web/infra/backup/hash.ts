import { musicItemKey, type MusicItem } from '../music-sheet';

function hex8(value: number): string {
  return (value >>> 0).toString(16).padStart(8, '0');
}

// Two 32-bit FNV-style hashes over the UTF-16 code units plus the length: compact enough for
// localStorage, and a collision would need both halves and the length to agree.
export function syncHash(text: string): string {
  let h1 = 2166136261;
  let h2 = 2654435769;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 16777619) >>> 0;
    h2 = Math.imul(h2 ^ c, 2246822507) >>> 0;
  }
  return hex8(h1) + hex8(h2) + text.length.toString(16);
}

export interface SheetShape {
  id: string;
  title: string;
  keys: string[];
}

export interface BackupSheet {
  id: string;
  title: string;
  musicList: MusicItem[];
}

export function sheetShapes(sheets: readonly BackupSheet[]): SheetShape[] {
  return sheets.map((sheet) => ({
    id: sheet.id,
    title: sheet.title,
    keys: sheet.musicList.map((item) => musicItemKey(item)),
  }));
}

/** The shapes as the text that is hashed, and kept as the next merge's base. */
export function shapesText(shapes: readonly SheetShape[]): string {
  return JSON.stringify(shapes.map(({ id, title, keys }) => ({ id, title, keys })));
}

export function shapesHash(shapes: readonly SheetShape[]): string {
  return syncHash(shapesText(shapes));
}

export function sheetsHash(sheets: readonly BackupSheet[]): string {
  return shapesHash(sheetShapes(sheets));
}
