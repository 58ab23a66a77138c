import type { MusicSheetDocument, SheetDetail } from './types';

// Few: a kept list of 100,000 songs is 100,000 more objects for the collector to walk.
const KEPT = 2;

const copyOf = (detail: SheetDetail): SheetDetail => ({ ...detail, musicList: [...detail.musicList] });

// The sheets read lately, until the document next changes: going back and forth between long
// sheets then costs no pass over their songs. Every read gets a list of its own.
export class RecentDetails {
  private doc: MusicSheetDocument | null = null;
  // In the order of use, the least recent first.
  private readonly details = new Map<string, SheetDetail>();

  get(doc: MusicSheetDocument, sheetId: string): SheetDetail | null {
    const detail = doc === this.doc ? this.details.get(sheetId) : undefined;
    if (!detail) return null;
    this.details.delete(sheetId);
    this.details.set(sheetId, detail);
    return copyOf(detail);
  }

  keep(doc: MusicSheetDocument, sheetId: string, detail: SheetDetail): void {
    if (doc !== this.doc) this.forget();
    this.doc = doc;
    this.details.delete(sheetId);
    this.details.set(sheetId, copyOf(detail));
    if (this.details.size > KEPT) this.details.delete(this.details.keys().next().value as string);
  }

  forget(): void {
    this.details.clear();
  }
}
