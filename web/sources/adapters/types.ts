// Records the adapters produce. `raw` always keeps the platform's own object so that later calls
// (details, lyrics, address resolution) can reach the ids the platform needs.

export type Raw = Record<string, unknown>;

export interface MusicItem {
  id: string;
  platform: string;
  title: string;
  artist: string;
  album: string;
  artwork?: string;
  duration?: number;
  raw: Raw;
  [platformId: string]: unknown;
}

export interface SheetItem {
  id: string;
  platform: string;
  title: string;
  artwork?: string;
  description: string;
  worksNum?: number;
  playCount?: number;
  artist: string;
  createAt?: number;
  raw: Raw;
}

export interface AlbumItem {
  id: string;
  platform: string;
  title: string;
  artwork?: string;
  description: string;
  worksNum?: number;
  artist: string;
  date?: string;
  createAt?: number;
  raw: Raw;
}

export interface ArtistItem {
  id: string;
  platform: string;
  name: string;
  avatar: string;
  fans?: number;
  description: string;
  raw?: Raw;
}

export interface TagItem {
  id: string;
  platform: '';
  title: string;
}

export interface Paged<T> {
  isEnd: boolean;
  data: T[];
}

export interface Group<T> {
  title: string;
  data: T[];
}

export interface TopListDetail {
  topListItem: SheetItem | Raw;
  musicList: MusicItem[];
  isEnd: boolean;
}

export interface SheetDetail {
  sheetItem: SheetItem | Raw;
  musicList: MusicItem[];
  isEnd: boolean;
}

export interface AlbumDetail {
  albumItem: AlbumItem | Raw;
  musicList: MusicItem[];
  isEnd: boolean;
}

export interface RecommendTags {
  pinned: TagItem[];
  data: Group<TagItem>[];
}

export interface LyricRecord {
  rawLrc: string;
  translation?: string;
  lrc?: string;
}

export interface ResolvedSource {
  url: string;
  headers: Record<string, string>;
  quality: string;
}

export type SearchType = 'music' | 'album' | 'artist' | 'sheet' | 'lyric';
export type Searcher = (query: string, page: unknown, platform: string) => Promise<Paged<unknown>>;

/** One platform's methods; the worker attaches exactly the members that are present. */
export interface PlatformAdapter {
  search: Partial<Record<SearchType, Searcher>>;
  getLyric?: (info: Raw) => Promise<LyricRecord | null>;
  getMusicInfo?: (info: Raw, platform: string) => Promise<MusicItem | null>;
  importMusicSheet?: (text: string, platform: string) => Promise<MusicItem[]>;
  getAlbumInfo?: (album: Raw, page: unknown, platform: string) => Promise<AlbumDetail | null>;
  getArtistWorks?: (artist: Raw, page: unknown, type: unknown, platform: string) => Promise<Paged<unknown>>;
  getTopLists?: (platform: string) => Promise<Group<SheetItem>[]>;
  getTopListDetail?: (item: Raw, page: unknown, platform: string) => Promise<TopListDetail>;
  getRecommendSheetTags?: (platform: string) => Promise<RecommendTags>;
  getRecommendSheetsByTag?: (tag: Raw, page: unknown, platform: string) => Promise<Paged<SheetItem>>;
  getMusicSheetInfo?: (sheet: Raw, page: unknown, platform: string) => Promise<SheetDetail | null>;
  resolveMediaSource?: (key: string, info: Raw, quality: string) => Promise<ResolvedSource | null>;
}
