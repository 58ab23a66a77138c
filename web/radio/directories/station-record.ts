import { isRadioPlatform, isRadioStationRecord } from '@infra/music-sheet';

export type RadioPlatform = 'radio-browser' | 'radio-domestic';

export type RadioStationDetails = {
  country: string;
  countryCode: string;
  language: string;
  tags: string[];
  codec: string;
  bitrate: number;
  geoLat?: number;
  geoLong?: number;
  clickCount: number;
  clickTrend: number;
  votes: number;
};

export type RadioMusicItem = {
  platform: RadioPlatform;
  id: string;
  title: string;
  artist: string;
  album: string;
  radioBrowser: RadioStationDetails;
};

/** One candidate stream of a station, in order of preference. */
export interface StreamLine {
  url: string;
  isHls: boolean;
}

export const INTERNATIONAL_PLATFORM: RadioPlatform = 'radio-browser';
export const DOMESTIC_PLATFORM: RadioPlatform = 'radio-domestic';

// The music sheet's legacy hand-off already keeps the station rules; both must agree on them.
export function isRadioMusicItem(value: unknown): value is RadioMusicItem {
  return isRadioStationRecord(value);
}

export { isRadioPlatform };

/** A copy holding only the record's own fields; none when the value is not a valid record. */
export function normalizeRadioMusicItem(value: unknown): RadioMusicItem | null {
  if (!isRadioMusicItem(value)) return null;
  const details = value.radioBrowser;
  const radioBrowser: RadioStationDetails = {
    country: details.country,
    countryCode: details.countryCode,
    language: details.language,
    tags: [...details.tags],
    codec: details.codec,
    bitrate: details.bitrate,
    clickCount: details.clickCount,
    clickTrend: details.clickTrend,
    votes: details.votes,
  };
  if (details.geoLat !== undefined) radioBrowser.geoLat = details.geoLat;
  if (details.geoLong !== undefined) radioBrowser.geoLong = details.geoLong;
  return {
    platform: value.platform,
    id: value.platform === INTERNATIONAL_PLATFORM ? value.id.toLowerCase() : value.id,
    title: value.title,
    artist: value.artist,
    album: value.album,
    radioBrowser,
  };
}

/** The valid records of one platform from any value, the first of each id, at most `limit`. */
export function normalizeRadioList(
  value: unknown,
  platform: RadioPlatform,
  limit = Infinity,
): RadioMusicItem[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const kept: RadioMusicItem[] = [];
  for (const entry of value) {
    if (kept.length >= limit) break;
    const record = normalizeRadioMusicItem(entry);
    if (!record || record.platform !== platform || seen.has(record.id)) continue;
    seen.add(record.id);
    kept.push(record);
  }
  return kept;
}
