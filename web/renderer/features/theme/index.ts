export { ThemePage } from './theme-page';
export { ThemeDetailModal, type ThemeDetailModalProps } from './theme-detail-modal';
