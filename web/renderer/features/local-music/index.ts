import { ScanFolderModal } from './scan-folder-modal';

export { LocalMusicPage, SCAN_FOLDER_MODAL } from './local-music-page';
export { ScanFolderModal } from './scan-folder-modal';

export const localMusicModals = { ScanFolderModal };
