// The station record radio code shares; the legacy hand-off moves only records that pass.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DOMESTIC_ID = /^(?:wyfm|qtfm):[1-9][0-9]{0,17}$/;
const CATALOGUE_IDS = [
  'cn:cnr-news',
  'cn:cnr-music',
  'cn:cnr-economy',
  'cn:cri-news',
  'cn:gd-music',
  'cn:gd-pearl',
];

type Record = { [field: string]: unknown };

function isObject(value: unknown): value is Record {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function finite(value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value);
}

function inRange(value: unknown, limit: number): boolean {
  return value === undefined || (finite(value) && Math.abs(value as number) <= limit);
}

function isStationDetails(details: unknown): boolean {
  if (!isObject(details)) return false;
  const texts = ['country', 'countryCode', 'language', 'codec'].every((k) => typeof details[k] === 'string');
  const numbers = ['bitrate', 'clickCount', 'clickTrend', 'votes'].every((k) => finite(details[k]));
  const tags = Array.isArray(details.tags) && details.tags.every((tag) => typeof tag === 'string');
  return texts && numbers && tags && inRange(details.geoLat, 90) && inRange(details.geoLong, 180);
}

export function isRadioStationRecord(value: unknown): boolean {
  if (!isObject(value)) return false;
  const { platform, id, title, artist, album } = value;
  if (typeof id !== 'string') return false;
  if (platform === 'radio-browser') {
    if (!UUID.test(id)) return false;
  } else if (platform === 'radio-domestic') {
    if (!DOMESTIC_ID.test(id) && !CATALOGUE_IDS.includes(id)) return false;
  } else {
    return false;
  }
  return (
    typeof title === 'string' &&
    title !== '' &&
    typeof artist === 'string' &&
    typeof album === 'string' &&
    isStationDetails(value.radioBrowser)
  );
}

// Valid records of one platform, the first of each id.
export function stationsOf(platform: string, list: readonly unknown[]): Record[] {
  const seen = new Set<string>();
  const kept: Record[] = [];
  for (const entry of list) {
    if (!isRadioStationRecord(entry) || (entry as Record).platform !== platform) continue;
    const id = (entry as Record).id as string;
    if (seen.has(id)) continue;
    seen.add(id);
    kept.push(entry as Record);
  }
  return kept;
}
