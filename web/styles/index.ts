export { cx } from './cx';
export { applySystemFontStack } from './system-font';
