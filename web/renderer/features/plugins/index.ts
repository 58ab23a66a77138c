import { PluginDescriptionModal } from './plugin-description-modal';
import { PluginImportModal } from './plugin-import-modal';
import { PluginInstallModal } from './plugin-install-modal';
import { PluginSourceRedirectModal } from './plugin-source-redirect-modal';
import { PluginUserVariableModal } from './plugin-user-variable-modal';

export { PluginManagerPage } from './plugin-manager-page';
export { PluginInstallModal, isScriptAddress } from './plugin-install-modal';
export { PluginImportModal, type PluginImportModalProps, type ImportType } from './plugin-import-modal';
export { PluginUserVariableModal } from './plugin-user-variable-modal';
export { PluginDescriptionModal } from './plugin-description-modal';
export { PluginSourceRedirectModal } from './plugin-source-redirect-modal';
export {
  LX_PLAYLIST_MAX_BYTES,
  LxPlaylistError,
  parseLxPlaylist,
  readLxPlaylist,
  readLxPlaylistAt,
  type LxPlaylist,
  type LxPlaylistFailure,
} from './lx-playlist';
export { renderPluginDescription, descriptionLinkTarget } from './plugin-description';

/** The source manager's dialogs, opened by name through the modal stack. */
export const pluginModals = {
  PluginInstallModal,
  PluginImportModal,
  PluginUserVariableModal,
  PluginDescriptionModal,
  PluginSourceRedirectModal,
};
