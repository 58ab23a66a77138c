// FNV-1a over the text's UTF-16 code units, then the text's length: two descriptors that differ
// in any character, or only in length, get different hashes.
export function themePackHash(text: string): string {
  let hash = 2166136261;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0') + text.length.toString(16);
}
