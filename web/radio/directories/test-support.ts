// Station records for the radio tests: numbered, so each test can make as many distinct ones as
// it needs.
import type { RadioMusicItem, RadioPlatform } from './station-record';

export interface TestStationOptions {
  platform?: 'radio-browser' | 'radio-domestic';
  title?: string;
  codec?: string;
  bitrate?: number;
}

export function testStation(n: number, options: TestStationOptions = {}): RadioMusicItem {
  const platform = options.platform ?? 'radio-browser';
  const id =
    platform === 'radio-browser'
      ? `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`
      : `qtfm:${n}`;
  return {
    ...namedStation(id, { codec: options.codec ?? 'MP3', bitrate: options.bitrate ?? 128 }, platform),
    title: options.title ?? `Station ${n}`,
  };
}

/** A station whose title is its id, with empty directory details but those given. */
export function namedStation(
  id: string,
  details: Partial<RadioMusicItem['radioBrowser']> = {},
  platform: RadioPlatform = 'radio-browser',
): RadioMusicItem {
  return {
    platform,
    id,
    title: id,
    artist: '',
    album: '',
    radioBrowser: {
      country: '',
      countryCode: '',
      language: '',
      tags: [],
      codec: '',
      bitrate: 0,
      clickCount: 0,
      clickTrend: 0,
      votes: 0,
      ...details,
    },
  };
}
