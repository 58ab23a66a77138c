import type { MouseEvent } from 'react';
import type { MusicItem } from '@infra/music-sheet';
import { openContextMenu, openModal } from '@web/renderer/overlays';

export const MUSIC_ITEM_MENU = 'MusicItemMenu';
export const ADD_TO_SHEET_MODAL = 'AddMusicToSheetModal';

export function openMusicItemMenu(
  event: MouseEvent,
  musicItems: readonly MusicItem[],
  sheetId?: string,
): void {
  if (musicItems.length === 0) return;
  openContextMenu(
    MUSIC_ITEM_MENU,
    { x: event.clientX, y: event.clientY },
    sheetId === undefined ? { musicItems } : { musicItems, sheetId },
  );
}

export function openAddToSheet(musicItems: readonly MusicItem[]): void {
  if (musicItems.length === 0) return;
  openModal(ADD_TO_SHEET_MODAL, { musicItems });
}
