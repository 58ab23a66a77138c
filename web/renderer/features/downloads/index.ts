export { DownloadPage } from './download-page';
export { DownloadSettingsSection } from './download-settings-section';
export { formatSize } from './task-progress';
