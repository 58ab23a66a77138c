export interface LyricAnswer {
  rawLrc?: string;
  translation?: string;
}

export interface AssociatedLyric {
  musicItem: unknown;
  rawLrc: string;
  translation?: string;
}

/**
 * What a chosen search result links to the track, or null when its source gave no text. A lone
 * translation stands in as the lyric; a translation is kept as such only beside a real lyric.
 */
export function associatedLyricOf(
  musicItem: unknown,
  answer: LyricAnswer | null | undefined,
): AssociatedLyric | null {
  const raw = answer?.rawLrc || undefined;
  const translation = answer?.translation || undefined;
  if (!raw && !translation) return null;
  if (!raw) return { musicItem, rawLrc: translation! };
  return translation ? { musicItem, rawLrc: raw, translation } : { musicItem, rawLrc: raw };
}
