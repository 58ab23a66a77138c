import type { TFunction } from 'i18next';
import { musicSheetClient } from '@web/renderer/clients';
import type { MenuItem } from '@web/renderer/overlays';

export interface StarredSheetMenuContext {
  sheetItem: { platform: string; id: string };
}

/** The menu of a sheet of an outside platform that the user starred, in the sidebar. */
export function buildStarredSheetMenu(
  context: StarredSheetMenuContext | undefined,
  t: TFunction,
): MenuItem[] {
  const sheet = context?.sheetItem;
  if (!sheet) return [];
  return [
    {
      id: 'unstar',
      label: t('playlist.unstar'),
      danger: true,
      // The client reports a failed change through its "error" event.
      onClick: () => void musicSheetClient.unstarMusicSheet({ platform: sheet.platform, id: sheet.id }),
    },
  ];
}
