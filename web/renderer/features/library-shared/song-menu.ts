import type { MouseEvent } from 'react';
import type { MusicItem } from '@infra/music-sheet';
import { openContextMenu } from '@web/renderer/overlays';

/** The song menu at the pointer for the selected rows; `sheetId` names the list they came from. */
export function openSongMenu(event: MouseEvent, musicItems: readonly MusicItem[], sheetId?: string): void {
  if (musicItems.length === 0) return;
  openContextMenu(
    'MusicItemMenu',
    { x: event.clientX, y: event.clientY },
    sheetId === undefined ? { musicItems } : { musicItems, sheetId },
  );
}
