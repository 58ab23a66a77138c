import type { TFunction } from 'i18next';
import { openModal, type MenuItem } from '@web/renderer/overlays';
import { confirmDeleteSheet } from './delete-sheet';

export interface LocalSheetMenuContext {
  sheetId: string;
  sheetTitle: string;
}

/** The menu of one of the user's own sheets in the sidebar. */
export function buildLocalSheetMenu(context: LocalSheetMenuContext | undefined, t: TFunction): MenuItem[] {
  if (!context) return [];
  const { sheetId, sheetTitle } = context;
  return [
    {
      id: 'rename',
      label: t('playlist.rename_sheet'),
      onClick: () => openModal('RenameSheetModal', { sheetId, currentTitle: sheetTitle }),
    },
    {
      id: 'delete',
      label: t('playlist.delete_sheet'),
      danger: true,
      onClick: () => confirmDeleteSheet(sheetId, sheetTitle, t),
    },
  ];
}
