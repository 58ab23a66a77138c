// File names, extensions and content checks of downloaded tracks.

const NAME_CHAR_LIMIT = 170;
// The partial file adds "." + a 21-character id + ".downloading" (34 bytes) and the finished one
// at most " (499)" and a five-byte extension; either must fit a file system's 255-byte names.
const NAME_BYTE_LIMIT = 255 - 34;

const CONTENT_TYPE_EXTENSIONS: Record<string, string> = {
  'audio/mpeg': '.mp3',
  'audio/mp4': '.m4a',
  'audio/x-m4a': '.m4a',
  'audio/aac': '.aac',
  'audio/flac': '.flac',
  'audio/x-flac': '.flac',
  'audio/ogg': '.ogg',
  'application/ogg': '.ogg',
  'audio/opus': '.opus',
  'audio/webm': '.webm',
  'audio/wav': '.wav',
  'audio/x-wav': '.wav',
};

const PROTECTED_SUFFIXES = [
  'mflac',
  'mflac0',
  'mgg',
  'mgg1',
  'mggl',
  'mmp4',
  'qmcflac',
  'qmcogg',
  'qmc0',
  'qmc2',
  'qmc3',
  'ncm',
  'kwm',
  'tm0',
  'tm2',
  'tm3',
];

export const TAGGED_EXTENSIONS: readonly string[] = ['.mp3', '.m4a', '.flac', '.ogg', '.opus'];

const utf8 = new TextEncoder();

// Cuts on a character boundary so that the name's UTF-8 form stays within the byte limit.
function cutToBytes(text: string, limit: number): string {
  let bytes = 0;
  let out = '';
  for (const char of text) {
    bytes += utf8.encode(char).length;
    if (bytes > limit) break;
    out += char;
  }
  return out;
}

function trimTrailingDotsAndSpaces(text: string): string {
  return text.replace(/[. ]+$/u, '');
}

function isControl(char: string): boolean {
  const code = char.codePointAt(0)!;
  return code <= 0x1f || (code >= 0x7f && code <= 0x9f);
}

export function buildFileName(item: { title?: unknown; artist?: unknown }, format: unknown): string {
  const title = String(item.title ?? '') || 'Unknown';
  const artist = String(item.artist ?? '') || 'Unknown';
  const joined =
    format === 'title-artist' || format === undefined ? `${title} - ${artist}` : `${artist} - ${title}`;
  const cleaned = trimTrailingDotsAndSpaces(
    Array.from(joined)
      .filter((char) => !isControl(char))
      .join('')
      .replace(/[<>:"/\\|?*]/gu, '_'),
  );
  const chars = Array.from(cleaned).slice(0, NAME_CHAR_LIMIT).join('');
  return trimTrailingDotsAndSpaces(cutToBytes(chars, NAME_BYTE_LIMIT));
}

export function extensionForContentType(contentType: string | null | undefined): string {
  if (!contentType) return '.mp3';
  const key = contentType.split(';')[0].trim().toLowerCase();
  return CONTENT_TYPE_EXTENSIONS[key] ?? '.mp3';
}

export function isProtectedAddress(url: string): boolean {
  const path = url.split('?')[0].toLowerCase();
  return PROTECTED_SUFFIXES.some((suffix) => path.endsWith(`.${suffix}`));
}

function ascii(bytes: Uint8Array, at: number, text: string): boolean {
  if (bytes.length < at + text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

export function looksLikeAudio(bytes: Uint8Array): boolean {
  if (bytes.length < 4) return false;
  if (ascii(bytes, 0, 'ID3') || ascii(bytes, 0, 'fLaC') || ascii(bytes, 0, 'OggS')) return true;
  if (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0) return true;
  if (bytes.length >= 12 && ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WAVE')) return true;
  if (bytes.length >= 8 && ascii(bytes, 4, 'ftyp')) return true;
  return bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3;
}
