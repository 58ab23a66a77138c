// Playlist files exported by LX Music (".lxmc" is the same JSON, gzip-compressed), read into the
// music items this player stores. Only online tracks of the five catalogues come across.

/** Both the file and its decompressed content stop here: a small gzip file can expand without end. */
export const LX_PLAYLIST_MAX_BYTES = 32 * 1024 * 1024;

export type LxPlaylistFailure = 'too-large' | 'unreadable';

export class LxPlaylistError extends Error {
  constructor(readonly kind: LxPlaylistFailure) {
    super(kind);
  }
}

export interface LxPlaylist {
  name: string;
  musicItems: Record<string, unknown>[];
  /** Items read minus items kept: duplicates, unsupported catalogues, items missing a name or id. */
  skipped: number;
}

const ONLINE_SOURCES = new Set(['kw', 'kg', 'tx', 'wy', 'mg']);
const SINGLE_LIST_TYPES = new Set(['playListPart_v2', 'playListPart']);
const MANY_LIST_TYPES = new Set(['playList_v2', 'playList']);

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Finite numbers stay numbers, texts are trimmed; anything else, and an empty text, is absent. */
function scalar(value: unknown): string | number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  return text === '' ? undefined : text;
}

// Cover and lyric addresses end up in image and fetch requests: nothing but web addresses.
function webAddress(value: unknown): string | undefined {
  const text = scalar(value);
  return typeof text === 'string' && /^https?:\/\//i.test(text) ? text : undefined;
}

/** "m:ss" or "h:mm:ss", seconds two digits within 00..59. */
export function intervalSeconds(value: unknown): number | undefined {
  const text = scalar(value);
  if (typeof text !== 'string') return undefined;
  const match = /^(?:(\d+):)?(\d+):([0-5]\d)$/.exec(text);
  if (!match) return undefined;
  return Number(match[1] ?? 0) * 3600 + Number(match[2]) * 60 + Number(match[3]);
}

function withoutAbsent(fields: Fields): Fields {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
}

function toMusicItem(raw: unknown, newer: boolean): Fields | null {
  if (!isObject(raw)) return null;
  const source = scalar(raw.source);
  if (typeof source !== 'string' || !ONLINE_SOURCES.has(source)) return null;
  const name = scalar(raw.name);
  if (name === undefined) return null;
  const meta: Fields = newer ? (isObject(raw.meta) ? raw.meta : {}) : raw;
  const songId = scalar(newer ? meta.songId : raw.songmid);
  const hash = scalar(meta.hash);
  const copyrightId = scalar(meta.copyrightId) ?? songId;
  const id = source === 'kg' ? (hash ?? songId) : source === 'mg' ? copyrightId : songId;
  if (id === undefined) return null;

  const singer = scalar(raw.singer);
  const interval = scalar(raw.interval);
  const albumName = scalar(meta.albumName);
  const img = webAddress(newer ? meta.picUrl : raw.img);
  const types = newer ? meta.qualitys : raw.types;
  const extraTypes = newer ? meta._qualitys : raw._types;
  const item: Fields = {
    platform: source,
    id: String(id),
    title: name,
    artist: singer,
    album: albumName,
    artwork: img,
    duration: intervalSeconds(interval),
    source,
    name,
    singer,
    interval,
    albumName,
    albumId: scalar(meta.albumId),
    img,
    songmid: songId,
    types: Array.isArray(types) ? types : [],
    _types: isObject(extraTypes) ? extraTypes : {},
    typeUrl: {},
  };
  if (source === 'kg') Object.assign(item, { hash, albumAudioId: scalar(meta.albumAudioId) });
  if (source === 'kw') item.rid = id;
  if (source === 'tx') {
    Object.assign(item, {
      songId: scalar(newer ? meta.id : raw.songId),
      strMediaMid: scalar(meta.strMediaMid),
      albumMid: scalar(meta.albumMid),
    });
  }
  if (source === 'mg') {
    Object.assign(item, {
      copyrightId,
      contentId: scalar(meta.contentId),
      lrcUrl: webAddress(meta.lrcUrl),
      mrcUrl: webAddress(meta.mrcUrl),
      trcUrl: webAddress(meta.trcUrl),
    });
  }
  return withoutAbsent(item);
}

function toPlaylist(raw: unknown, newer: boolean): LxPlaylist {
  if (!isObject(raw) || !Array.isArray(raw.list)) throw new LxPlaylistError('unreadable');
  const seen = new Set<string>();
  const musicItems: Fields[] = [];
  for (const entry of raw.list) {
    const item = toMusicItem(entry, newer);
    if (!item) continue;
    const key = `${item.platform as string}\u0000${item.id as string}`;
    if (seen.has(key)) continue;
    seen.add(key);
    musicItems.push(item);
  }
  const name = typeof raw.name === 'string' ? raw.name.trim() : '';
  return { name, musicItems, skipped: raw.list.length - musicItems.length };
}

/** The lists of an LX playlist document; throws `LxPlaylistError('unreadable')` for anything else. */
export function parseLxPlaylist(document: unknown): LxPlaylist[] {
  if (!isObject(document) || typeof document.type !== 'string') throw new LxPlaylistError('unreadable');
  const newer = document.type.endsWith('_v2');
  if (SINGLE_LIST_TYPES.has(document.type)) return [toPlaylist(document.data, newer)];
  if (MANY_LIST_TYPES.has(document.type) && Array.isArray(document.data)) {
    return document.data.map((list) => toPlaylist(list, newer));
  }
  throw new LxPlaylistError('unreadable');
}

// Reads a stream to its end, giving up (and cancelling the source) as soon as it passes the cap.
async function readCapped(stream: ReadableStream<Uint8Array>, cap: number): Promise<Uint8Array> {
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    let step: ReadableStreamReadResult<Uint8Array>;
    try {
      step = await reader.read();
    } catch {
      throw new LxPlaylistError('unreadable');
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > cap) {
      await reader.cancel().catch(() => undefined);
      throw new LxPlaylistError('too-large');
    }
    chunks.push(step.value);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

const isGzip = (bytes: Uint8Array) => bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;

// WebKit's inflater expands a whole input chunk before anything reads its output: fed at once, a
// small file that expands to gigabytes would be expanded whole before the cap is looked at. Fed in
// slices this small, it stops within one slice's expansion (at most about 16 MB) of the cap.
const INFLATE_SLICE = 16 * 1024;

async function inflateCapped(packed: Uint8Array, cap: number): Promise<Uint8Array> {
  const inflater = new DecompressionStream('gzip');
  const writer = inflater.writable.getWriter();
  const feeding = (async () => {
    for (let offset = 0; offset < packed.length; offset += INFLATE_SLICE) {
      await writer.ready;
      await writer.write(packed.subarray(offset, offset + INFLATE_SLICE) as Uint8Array<ArrayBuffer>);
    }
    await writer.close();
  })();
  // A refused or broken content ends the reading, which fails the feeding too.
  feeding.catch(() => undefined);
  return readCapped(inflater.readable, cap);
}

/** Reads an LX playlist file's bytes (plain or gzip) within the size caps. */
export async function readLxPlaylist(
  stream: ReadableStream<Uint8Array>,
  cap = LX_PLAYLIST_MAX_BYTES,
): Promise<LxPlaylist[]> {
  let bytes = await readCapped(stream, cap);
  if (isGzip(bytes)) bytes = await inflateCapped(bytes, cap);
  let document: unknown;
  try {
    document = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new LxPlaylistError('unreadable');
  }
  return parseLxPlaylist(document);
}

/** Opens a local file through the asset protocol and reads it as an LX playlist. */
export async function readLxPlaylistAt(address: string, cap = LX_PLAYLIST_MAX_BYTES): Promise<LxPlaylist[]> {
  let response: Response;
  try {
    response = await fetch(address);
  } catch {
    throw new LxPlaylistError('unreadable');
  }
  if (!response.ok || !response.body) throw new LxPlaylistError('unreadable');
  const length = Number(response.headers.get('content-length'));
  if (Number.isFinite(length) && length > cap) {
    await response.body.cancel().catch(() => undefined);
    throw new LxPlaylistError('too-large');
  }
  return readLxPlaylist(response.body, cap);
}
