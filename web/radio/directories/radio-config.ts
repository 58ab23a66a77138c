export type RadioMode = 'domestic' | 'international';

export function normalizeRadioMode(value: unknown): RadioMode {
  return value === 'domestic' ? 'domestic' : 'international';
}

/** Two letters A-Z after trimming and upper-casing; anything else is the empty text. */
export function normalizeCountryCode(value: unknown): string {
  if (typeof value !== 'string') return '';
  const code = value.trim().toUpperCase();
  return /^[A-Z]{2}$/.test(code) ? code : '';
}

export type RadioBitrateKey = 'all' | '128' | '192' | '320';

export interface RadioBitrateFilter {
  key: RadioBitrateKey;
  label: string;
  min?: number;
  max?: number;
}

export const RADIO_BITRATE_FILTERS: readonly RadioBitrateFilter[] = [
  { key: 'all', label: '全部' },
  { key: '128', label: '≥ 128 kbps', min: 128 },
  { key: '192', label: '≥ 192 kbps', min: 192 },
  { key: '320', label: '320 kbps', min: 320, max: 320 },
];

export function radioBitrateFilter(key: unknown): RadioBitrateFilter {
  return RADIO_BITRATE_FILTERS.find((filter) => filter.key === key) ?? RADIO_BITRATE_FILTERS[0];
}
