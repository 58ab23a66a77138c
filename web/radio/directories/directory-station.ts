// Turning the directory's JSON station entries into station records and stream lines.
import { isPublicHttpUrl } from './public-url';
import { INTERNATIONAL_PLATFORM, type RadioMusicItem, type StreamLine } from './station-record';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isStationUuid = (value: unknown): value is string =>
  typeof value === 'string' && UUID.test(value);

type Entry = Record<string, unknown>;

const text = (value: unknown, max: number): string =>
  typeof value === 'string' ? value.trim().slice(0, max) : '';
const finiteNumber = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;
const positive = (value: unknown): number => {
  const n = finiteNumber(value);
  return n !== null && n > 0 ? n : 0;
};

export function isHlsAddress(address: string, firstWithHlsFlag = false): boolean {
  if (firstWithHlsFlag) return true;
  try {
    const url = new URL(address);
    const format = url.searchParams.get('format')?.toLowerCase();
    const type = url.searchParams.get('type')?.toLowerCase();
    return url.pathname.toLowerCase().endsWith('.m3u8') || format === 'm3u8' || type === 'hls';
  } catch {
    return false;
  }
}

export function stationStreamLines(entry: Entry): StreamLine[] {
  if (entry.lastcheckok !== 1) return [];
  const lines: StreamLine[] = [];
  for (const candidate of [entry.url_resolved, entry.url]) {
    if (typeof candidate !== 'string') continue;
    const url = candidate.trim();
    if (!isPublicHttpUrl(url) || lines.some((line) => line.url === url)) continue;
    lines.push({ url, isHls: isHlsAddress(url, lines.length === 0 && entry.hls === 1) });
  }
  return lines;
}

/** The record and its lines; none when the UUID, the name or every stream line is missing. */
export function stationFromEntry(value: unknown): { station: RadioMusicItem; lines: StreamLine[] } | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Entry;
  if (!isStationUuid(entry.stationuuid)) return null;
  const title = text(entry.name, 160);
  const lines = stationStreamLines(entry);
  if (title === '' || lines.length === 0) return null;
  const country = text(entry.country, 48);
  const language = text(entry.language, 60);
  const codec = text(entry.codec, 20).toUpperCase();
  const bitrate = positive(entry.bitrate);
  const tags =
    typeof entry.tags === 'string'
      ? entry.tags
          .split(',')
          .map((tag) => tag.trim().slice(0, 64))
          .filter((tag) => tag !== '')
          .slice(0, 24)
      : [];
  const lat = finiteNumber(entry.geo_lat);
  const long = finiteNumber(entry.geo_long);
  const station: RadioMusicItem = {
    platform: INTERNATIONAL_PLATFORM,
    id: entry.stationuuid.toLowerCase(),
    title,
    artist: [country, language].filter((part) => part !== '').join(' · '),
    album: [codec, bitrate > 0 ? `${bitrate} kbps` : ''].filter((part) => part !== '').join(' · '),
    radioBrowser: {
      country,
      countryCode: text(entry.countrycode, 2).toUpperCase(),
      language,
      tags,
      codec,
      bitrate,
      clickCount: positive(entry.clickcount),
      clickTrend: finiteNumber(entry.clicktrend) ?? 0,
      votes: positive(entry.votes),
    },
  };
  if (lat !== null && Math.abs(lat) <= 90) station.radioBrowser.geoLat = lat;
  if (long !== null && Math.abs(long) <= 180) station.radioBrowser.geoLong = long;
  return { station, lines };
}

/** An array that is empty or holds at least one entry with a valid station UUID. */
export function validateStationList(data: unknown): unknown[] {
  if (
    Array.isArray(data) &&
    (data.length === 0 || data.some((e) => isStationUuid((e as Entry)?.stationuuid)))
  )
    return data;
  throw new Error('Invalid station list');
}
