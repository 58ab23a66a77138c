// How the local music page slices the library: the short-audio filter, the groupings by artist,
// album and folder, and the search of each list.

export interface LocalTrack {
  title: string;
  artist: string;
  album: string;
  duration?: number | null;
  folder?: string;
}

export interface ArtistGroup {
  name: string;
  count: number;
}

export interface AlbumGroup {
  key: string;
  album: string;
  artist: string;
  count: number;
}

export interface FolderGroup {
  folder: string;
  count: number;
}

// Chinese names sort by their pinyin reading, as a Chinese user expects in a list of artists.
const collator = new Intl.Collator('zh-CN');
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

/** With a minimum above 0 a track shorter than it drops out; a track of unknown length stays. */
export function visibleTracks<T extends LocalTrack>(list: readonly T[], minDurationSec: number): T[] {
  if (!(minDurationSec > 0)) return [...list];
  return list.filter((item) => typeof item.duration !== 'number' || item.duration >= minDurationSec);
}

function countBy<T>(
  list: readonly T[],
  keyOf: (item: T) => string,
): Map<string, { first: T; count: number }> {
  const groups = new Map<string, { first: T; count: number }>();
  for (const item of list) {
    const key = keyOf(item);
    const group = groups.get(key);
    if (group) group.count += 1;
    else groups.set(key, { first: item, count: 1 });
  }
  return groups;
}

export function groupArtists(list: readonly LocalTrack[]): ArtistGroup[] {
  return [...countBy(list, (item) => item.artist ?? '')]
    .map(([name, { count }]) => ({ name, count }))
    .sort((a, b) => compareNames(a.name, b.name));
}

// An album is the pair of album and artist: two artists' albums called "Greatest Hits" stay apart.
export const albumKey = (item: Pick<LocalTrack, 'album' | 'artist'>): string =>
  `${item.album ?? ''}\u0000${item.artist ?? ''}`;

export function groupAlbums(list: readonly LocalTrack[]): AlbumGroup[] {
  return [...countBy(list, albumKey)]
    .map(([key, { first, count }]) => ({ key, album: first.album ?? '', artist: first.artist ?? '', count }))
    .sort((a, b) => compareNames(a.album, b.album) || compareNames(a.artist, b.artist));
}

export function groupFolders(list: readonly LocalTrack[]): FolderGroup[] {
  return [...countBy(list, (item) => item.folder ?? '')]
    .map(([folder, { count }]) => ({ folder, count }))
    .sort((a, b) => compareNames(a.folder, b.folder));
}

/** The last segment of a folder path; backslashes count as separators too. */
export function folderName(folder: string): string {
  const parts = folder.replace(/\\/g, '/').split('/').filter(Boolean);
  return parts.at(-1) ?? folder;
}

/** Keeps the items where one of the texts contains the search text, ignoring case. */
export function searchBy<T>(list: readonly T[], text: string, fields: (item: T) => readonly unknown[]): T[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...list];
  return list.filter((item) =>
    fields(item).some((value) => typeof value === 'string' && value.toLowerCase().includes(needle)),
  );
}

/** The group the user clicked while it is still listed, else the first one. */
export function selectedKey(keys: readonly string[], clicked: string | null): string | null {
  if (clicked !== null && keys.includes(clicked)) return clicked;
  return keys[0] ?? null;
}
