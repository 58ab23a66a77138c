// How two descriptions of a song are compared: normalised texts, artist lists, durations, and the
// score a search result earns against the song it should stand for.

const IGNORED_ARTISTS = new Set(['<unknown>', 'unknown', '未知歌手', '未知艺人', '群星', 'various artists']);
export const VARIANT_WORDS = [
  '伴奏',
  'instrumental',
  'karaoke',
  'dj',
  'remix',
  '纯音乐',
  'live',
  '现场',
  '翻唱',
  'cover',
  'acapella',
  '清唱',
  '片段',
  '试听',
  '铃声',
];
const ARTIST_SEPARATORS = /[/,，、&;]/;
const BRACKET_GROUPS = /[(（[【][^)）\]】]*[)）\]】]/g;
const LOOSE_PUNCTUATION = /[\s'.,，&"、()（）`~\-<>|/[\]!！]/g;
const TITLE_ARTIST_SEPARATOR = /\s*[-–—]\s*/;
export const MIN_SCORE = 60;

export function normalizeText(value: unknown): string {
  if (typeof value !== 'string') return '';
  return value
    .toLowerCase()
    .replace(/\u3000/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function looseText(value: unknown): string {
  return normalizeText(value).replace(LOOSE_PUNCTUATION, '');
}

export function bracketFreeText(value: unknown): string {
  return normalizeText(value).replace(BRACKET_GROUPS, '').replace(/\s+/g, ' ').trim();
}

export function artistList(value: unknown): string[] {
  if (typeof value !== 'string') return [];
  return value
    .split(ARTIST_SEPARATORS)
    .map(normalizeText)
    .filter((part) => part !== '' && !IGNORED_ARTISTS.has(part));
}

export function artistText(value: unknown): string {
  return artistList(value).join(' / ');
}

/** Seconds from a number, a digit string or a clock text; -1 when there is none. */
export function durationSeconds(value: unknown): number {
  const fromNumber = (n: number) => (n > 36000 ? Math.round(n / 1000) : Math.round(n));
  if (typeof value === 'number') return Number.isFinite(value) && value >= 0 ? fromNumber(value) : -1;
  if (typeof value !== 'string') return -1;
  const text = value.trim();
  if (/^\d+$/.test(text)) return fromNumber(Number(text));
  const clock = /^(\d+):(\d+)(?::(\d+))?$/.exec(text);
  if (!clock) return -1;
  const [a, b, c] = [
    Number(clock[1]),
    Number(clock[2]),
    clock[3] === undefined ? undefined : Number(clock[3]),
  ];
  return c === undefined ? a * 60 + b : a * 3600 + b * 60 + c;
}

export function contains(a: string, b: string): boolean {
  if (a === b) return true;
  const [short, long] = a.length <= b.length ? [a, b] : [b, a];
  return short.length >= 2 && long.includes(short) && short.length * 2 >= long.length;
}

export function splitTitleArtist(value: string): [string, string] | null {
  const match = TITLE_ARTIST_SEPARATOR.exec(value);
  if (!match) return null;
  const before = value.slice(0, match.index).trim();
  const after = value.slice(match.index + match[0].length).trim();
  return before && after ? [before, after] : null;
}

export function pathStem(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name).trim();
}

export function variantWords(title: string): Set<string> {
  return new Set(VARIANT_WORDS.filter((word) => title.includes(word)));
}

export interface QueryVariant {
  title: string;
  artist: string;
  keyword: string;
}

function variant(title: string, artist: string): QueryVariant {
  return { title, artist, keyword: artist ? `${title} ${artist}` : title };
}

/** At most 4 searches that could find the song, the most literal first. */
export function queryVariants(item: Record<string, unknown>): QueryVariant[] {
  const found: QueryVariant[] = [];
  const add = (title: string, artist: string) => {
    if (found.some((v) => v.title === title && v.artist === artist)) return;
    found.push(variant(title, artist));
  };
  const title = typeof item.title === 'string' ? item.title.trim() : '';
  const artist = artistText(item.artist);
  if (title) add(title, artist);
  if (!artist && title) {
    const parts = splitTitleArtist(title);
    if (parts) {
      add(parts[1], parts[0]);
      add(parts[0], parts[1]);
    }
  }
  const localPath = typeof item.localPath === 'string' ? item.localPath : '';
  const stem = localPath ? pathStem(localPath) : '';
  if (stem && stem !== title) {
    const parts = splitTitleArtist(stem);
    if (parts) {
      add(parts[1], parts[0]);
      add(parts[0], parts[1]);
    } else if (!artist) {
      add(stem, '');
    }
  }
  return found.slice(0, 4);
}

function titleScore(query: string, candidate: string): number | null {
  if (query === candidate) return 100;
  const [looseQ, looseC] = [looseText(query), looseText(candidate)];
  if (looseQ && looseQ === looseC) return 92;
  const [freeQ, freeC] = [bracketFreeText(query), bracketFreeText(candidate)];
  if (freeQ && freeQ === freeC) return 75;
  if (contains(query, candidate)) return 45;
  if (freeQ && freeC && contains(freeQ, freeC)) return 35;
  return null;
}

export function artistsOverlap(query: string[], candidate: string[]): boolean {
  return query.some((a) => candidate.some((b) => a === b || contains(a, b)));
}

/** The candidate's score against (title, artist text, seconds), or null when it is no match. */
export function scoreCandidate(
  candidate: Record<string, unknown>,
  title: string,
  artist: string,
  duration: number,
): number | null {
  const query = normalizeText(title);
  const own = normalizeText(candidate.title);
  if (!query || !own) return null;
  let score = titleScore(query, own);
  if (score === null) return null;
  const queryWords = variantWords(query);
  if ([...variantWords(own)].some((word) => !queryWords.has(word))) score -= 65;
  // An artist text of only unknown or various-artists names says nothing about the song.
  const wanted = artistList(artist);
  if (wanted.length) {
    const offered = artistList(candidate.artist);
    const sortedEqual = [...wanted].sort().join('\u0000') === [...offered].sort().join('\u0000');
    if (sortedEqual) score += 55;
    else if (artistsOverlap(wanted, offered)) score += 45;
    else score -= 25;
  }
  const theirs = durationSeconds(candidate.duration);
  if (duration > 0 && theirs > 0) {
    const gap = Math.abs(duration - theirs);
    if (gap <= 5) score += 35;
    else if (gap <= 10) score += 15;
    else if (gap > 20) score -= 65;
  }
  return score;
}

/** Candidates scoring at least 60, best first, ties in their original order. */
export function rankCandidates<T extends Record<string, unknown>>(
  candidates: readonly T[],
  title: string,
  artist: string,
  duration: number,
): T[] {
  return candidates
    .map((candidate, index) => ({
      candidate,
      index,
      score: scoreCandidate(candidate, title, artist, duration),
    }))
    .filter(
      (entry): entry is { candidate: T; index: number; score: number } =>
        entry.score !== null && entry.score >= MIN_SCORE,
    )
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.candidate);
}
