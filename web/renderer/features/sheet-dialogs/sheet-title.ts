import { FAVORITE_SHEET_ID, type SheetMeta } from '@infra/music-sheet';
import type { TFunction } from 'i18next';

export const SHEET_TITLE_MAX = 120;

/** The title a user sees: the favourites sheet always under its translated name. */
export function shownSheetTitle(sheet: Pick<SheetMeta, 'id' | 'title'>, t: TFunction): string {
  return sheet.id === FAVORITE_SHEET_ID ? t('media.default_favorite_sheet_name') : sheet.title;
}

/** The trimmed title when it may be saved, else null (blank, or unchanged when renaming). */
export function acceptedTitle(text: string, currentTitle?: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '' || trimmed === currentTitle) return null;
  return trimmed;
}
