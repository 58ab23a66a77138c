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

export interface AlbumGroup<T extends LocalTrack = LocalTrack> {
  key: string;
  album: string;
  /** The one artist of the album; empty when several artists sing on it (see `artists`). */
  artist: string;
  artists: string[];
  count: number;
  tracks: T[];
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

// Tracks of one album name form one album when they share an artist or a folder, directly or through
// other tracks: a compilation in one folder is one album whatever its artists, a two-disc album of
// one artist is one album across folders, and two artists' "Greatest Hits" in their own folders
// stay apart.
function albumClusters<T extends LocalTrack>(tracks: readonly T[]): T[][] {
  const parent = tracks.map((_, index) => index);
  const root = (index: number): number => {
    while (parent[index] !== index) index = parent[index] = parent[parent[index]!]!;
    return index;
  };
  const firstWith = new Map<string, number>();
  tracks.forEach((item, index) => {
    for (const link of [`a\u0000${item.artist ?? ''}`, `f\u0000${item.folder ?? ''}`]) {
      const seen = firstWith.get(link);
      if (seen === undefined) firstWith.set(link, index);
      else parent[root(index)] = root(seen);
    }
  });
  const clusters = new Map<number, T[]>();
  tracks.forEach((item, index) => {
    const key = root(index);
    clusters.set(key, [...(clusters.get(key) ?? []), item]);
  });
  return [...clusters.values()];
}

export function groupAlbums<T extends LocalTrack>(list: readonly T[]): AlbumGroup<T>[] {
  const byName = new Map<string, T[]>();
  for (const item of list) {
    const name = (item.album ?? '').trim();
    byName.set(name, [...(byName.get(name) ?? []), item]);
  }
  const groups: AlbumGroup<T>[] = [];
  for (const [album, tracks] of byName) {
    for (const members of albumClusters(tracks)) {
      const artists = [...new Set(members.map((item) => item.artist ?? ''))].sort(compareNames);
      // An untagged track beside tagged ones does not make the album a various-artists one.
      const named = artists.filter(Boolean);
      const folders = [...new Set(members.map((item) => item.folder ?? ''))].sort(compareNames);
      groups.push({
        key: `${album}\u0000${artists[0]}\u0000${folders[0]}`,
        album,
        artist: named.length === 1 ? named[0]! : '',
        artists: named,
        count: members.length,
        tracks: members,
      });
    }
  }
  return groups.sort(
    (a, b) =>
      compareNames(a.album, b.album) || compareNames(a.artist, b.artist) || compareNames(a.key, b.key),
  );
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
