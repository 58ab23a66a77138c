// Ids of local files. Stored sheets, favourites and metadata refer to local tracks by these, so
// the arithmetic must never change.

function hex8(value: number): string {
  return (value >>> 0).toString(16).padStart(8, '0');
}

function fnv1a(path: string): number {
  let h = 2166136261;
  for (let n = 0; n < path.length; n++) h = Math.imul(h ^ path.charCodeAt(n), 16777619) >>> 0;
  return h;
}

/** The id of a file found by a library scan. */
export function localTrackId(path: string): string {
  let g = 560337771;
  for (let n = 0; n < path.length; n++) g = Math.imul(g ^ path.charCodeAt(n), 2246822507) >>> 0;
  return hex8(fnv1a(path)) + hex8(g);
}

/** The id of a file imported into a sheet through the local source. */
export function importTrackId(path: string): string {
  let g = 522970236;
  for (let n = 0; n < path.length; n++) g = Math.imul(g ^ ((path.charCodeAt(n) + n) >>> 0), 16777619) >>> 0;
  return hex8(fnv1a(path)) + hex8(g);
}

// The host hands a file name that is not UTF-8 over with each stray byte as a character of
// U+EF80-U+EFFF, so that the same text reaches the same file again. Shown to the user, those
// characters become the replacement character.
const ESCAPED_BYTE = /[\uEF80-\uEFFF]/g;

export function displayPathText(text: string): string {
  return text.replace(ESCAPED_BYTE, '\uFFFD');
}
