const UNSAFE_NAME_CHARACTERS = /[/\\:*?"<>|]/g;

/** The file name offered when saving a lyric: characters file systems refuse become "_". */
export function lyricFileName(title: string | undefined, extension: 'lrc' | 'txt'): string {
  return `${(title || 'lyrics').replace(UNSAFE_NAME_CHARACTERS, '_')}.${extension}`;
}

/** The offset button's text, or null for no offset: the sign, one decimal and "s". */
export function offsetLabel(seconds: number): string | null {
  if (seconds === 0) return null;
  return `${seconds > 0 ? '+' : '-'}${Math.abs(seconds).toFixed(1)}s`;
}
