import { ScanFolderModal } from './scan-folder-modal';
import './local-music.css';

export { ScanFolderModal } from './scan-folder-modal';

export const localMusicModals = { ScanFolderModal };
