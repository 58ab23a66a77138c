// Asset references inside a pack's CSS and background page: texts that start with "@/" and name a
// file of the pack. They are replaced by inline data addresses before use.

const REFERENCE_PLACES: readonly RegExp[] = [
  /url\(\s*(['"]?)(@\/[^'")\s]+)\1\s*\)/gi,
  /\b(?:src|href)\s*=\s*(['"])(@\/[^'"]*)\1/gi,
  /@import\s+(['"])(@\/[^'"]*)\1/gi,
];

/** Every distinct reference that stands in a url(), a src= or href= attribute, or an @import. */
export function collectAssetRefs(text: string): string[] {
  const found = new Set<string>();
  for (const pattern of REFERENCE_PLACES) {
    for (const match of text.matchAll(pattern)) found.add(match[2]);
  }
  return [...found];
}

/**
 * The pack-relative path a reference names, or null when it could lead outside the pack: no
 * ".." segment anywhere, no ":" (drive letters and schemes), nothing empty.
 */
export function assetRefPath(reference: string): string | null {
  const path = reference
    .replace(/^@\//, '')
    .replace(/[/\\]+/g, '/')
    .replace(/^\//, '');
  if (path === '' || path.includes(':')) return null;
  const segments = path.split('/');
  if (segments.some((segment) => segment === '..' || segment === '.')) return null;
  return path;
}

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Replaces each reference by its address wherever it stands as a whole token, longest first, so
 * that "@/bg" never rewrites the start of "@/bg.png".
 */
export function replaceAssetRefs(text: string, addresses: ReadonlyMap<string, string>): string {
  if (addresses.size === 0) return text;
  const references = [...addresses.keys()].sort((a, b) => b.length - a.length);
  const pattern = new RegExp(
    `(^|[\\s'"\`(=,])(${references.map(escapeForPattern).join('|')})(?=[\\s'"\`),;]|$)`,
    'g',
  );
  return text.replace(pattern, (_match, before: string, reference: string) => {
    return before + (addresses.get(reference) ?? reference);
  });
}
