// The texts of the packs that ship inside the application, keyed by the resource path under which
// the theme-pack service looks them up ("/res/builtin-themes/<id>/<file>" and
// "/res/theme-store/curated/<id>/<file>").
const raw = import.meta.glob(['./builtin-themes/*/*', './theme-store/curated/*/*'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

export const internalThemeFiles: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(raw).map(([path, text]) => ['/res/' + path.slice(2), text]),
);

export const BUILTIN_THEME_IDS = ['light', 'pure-black'] as const;
export const CURATED_THEME_IDS = [
  'paper-light',
  'aurora-night',
  'silk-motion',
  'pulse-grid',
  'hype-wave',
] as const;

export { themePackHash } from './pack-hash';
export { collectAssetRefs, countAssetRefs, assetRefPath, replaceAssetRefs } from './asset-refs';
export { assetTypeOfBytes, bytesDataUrl, textDataUrl, bytesToBase64 } from './asset-types';
