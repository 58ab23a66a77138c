// The identity of a script text. SHA-256 through Web Crypto: the app's origin is a secure context,
// so the digest is there and the same text always gets the same hash across runs.

function hex32(value: number): string {
  return (value >>> 0).toString(16).padStart(8, '0');
}

// Only for a web view without a digest function; stable as well, but weaker.
function fnvPair(text: string): string {
  let first = 2166136261;
  let second = 522970236;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    first = Math.imul(first ^ unit, 16777619) >>> 0;
    second = Math.imul(second ^ (unit + i), 16777619) >>> 0;
  }
  const half = hex32(first) + hex32(second);
  return half + half;
}

/** 64 lower-case hex digits of the text's SHA-256, or "" for an empty text. */
export async function computeSourceHash(text: string): Promise<string> {
  if (!text) return '';
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return fnvPair(text);
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}
