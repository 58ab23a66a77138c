// Station records for the radio tests: numbered, so each test can make as many distinct ones as
// it needs.
import type { RadioMusicItem } from './station-record';

export interface TestStationOptions {
  platform?: 'radio-browser' | 'radio-domestic';
  title?: string;
  codec?: string;
  bitrate?: number;
}

export function testStation(n: number, options: TestStationOptions = {}): RadioMusicItem {
  const platform = options.platform ?? 'radio-browser';
  return {
    platform,
    id:
      platform === 'radio-browser'
        ? `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`
        : `qtfm:${n}`,
    title: options.title ?? `Station ${n}`,
    artist: '',
    album: '',
    radioBrowser: {
      country: '',
      countryCode: '',
      language: '',
      tags: [],
      codec: options.codec ?? 'MP3',
      bitrate: options.bitrate ?? 128,
      clickCount: 0,
      clickTrend: 0,
      votes: 0,
    },
  };
}
