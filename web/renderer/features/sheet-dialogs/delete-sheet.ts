import type { TFunction } from 'i18next';
import { musicSheetClient } from '@web/renderer/clients';
import { openModal, showToast } from '@web/renderer/overlays';

/** Asks before a sheet goes; the sheet and its place in every list go once the user confirms. */
export function confirmDeleteSheet(sheetId: string, sheetTitle: string, t: TFunction): void {
  const text = t('playlist.delete_sheet');
  openModal('ConfirmModal', {
    title: text,
    message: `${text}: ${sheetTitle}?`,
    confirmDanger: true,
    onConfirm: async () => {
      try {
        await musicSheetClient.removeSheet(sheetId);
      } catch (error) {
        console.error('[musicSheet] delete sheet error:', error);
        showToast(t('playlist.delete_failed'), { type: 'warn' });
        throw error;
      }
    },
  });
}
