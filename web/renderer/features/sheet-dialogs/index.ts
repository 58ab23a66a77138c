import { AddMusicToSheetModal } from './add-music-to-sheet-modal';
import { CreateSheetModal } from './create-sheet-modal';
import { buildLocalSheetMenu } from './local-sheet-menu';
import { RenameSheetModal } from './rename-sheet-modal';
import { buildStarredSheetMenu } from './starred-sheet-menu';

export {
  AddMusicToSheetModal,
  ADD_MUSIC_TO_SHEET_MODAL,
  CREATE_SHEET_MODAL,
  type AddMusicToSheetModalProps,
} from './add-music-to-sheet-modal';
export { CreateSheetModal, type CreateSheetModalProps } from './create-sheet-modal';
export { RenameSheetModal, type RenameSheetModalProps } from './rename-sheet-modal';
export { confirmDeleteSheet } from './delete-sheet';
export { buildLocalSheetMenu, type LocalSheetMenuContext } from './local-sheet-menu';
export { buildStarredSheetMenu, type StarredSheetMenuContext } from './starred-sheet-menu';
export { shownSheetTitle } from './sheet-title';

export const sheetDialogModals = { AddMusicToSheetModal, CreateSheetModal, RenameSheetModal };

export const sheetContextMenus = {
  LocalSheetMenu: buildLocalSheetMenu,
  StarredSheetMenu: buildStarredSheetMenu,
};
