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

// A reference counts where it stands as a whole token, so that "@/bg" never matches the start of
// "@/bg.png"; longer references are tried first.
function wholeReferencePattern(references: readonly string[]): RegExp {
  const longestFirst = [...references].sort((a, b) => b.length - a.length);
  return new RegExp(
    `(^|[\\s'"\`(=,])(${longestFirst.map(escapeForPattern).join('|')})(?=[\\s'"\`),;]|$)`,
    'g',
  );
}

/** How many times each reference stands in the text as a whole token. */
export function countAssetRefs(text: string, references: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  if (references.length === 0) return counts;
  for (const match of text.matchAll(wholeReferencePattern(references))) {
    counts.set(match[2], (counts.get(match[2]) ?? 0) + 1);
  }
  return counts;
}

/** Replaces each whole-token reference by its address. */
export function replaceAssetRefs(text: string, addresses: ReadonlyMap<string, string>): string {
  if (addresses.size === 0) return text;
  return text.replace(
    wholeReferencePattern([...addresses.keys()]),
    (_match, before: string, reference: string) => {
      return before + (addresses.get(reference) ?? reference);
    },
  );
}
