// Text and number rules every platform mapping shares.
import type { Raw } from './types';

export const PAGE_SIZE = 30;

export function asRecord(value: unknown): Raw | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Raw) : null;
}

export function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function records(value: unknown): Raw[] {
  return asList(value).flatMap((entry) => {
    const record = asRecord(entry);
    return record ? [record] : [];
  });
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

/** The first of the fields that holds a value. */
export function pick(record: Raw | null | undefined, ...names: string[]): unknown {
  if (!record) return undefined;
  for (const name of names) if (isPresent(record[name])) return record[name];
  return undefined;
}

/** A scalar as text; objects and absent values give "". */
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'bigint') return String(value);
  if (typeof value === 'boolean') return String(value);
  return '';
}

export function numberOf(value: unknown): number | undefined {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : undefined;
}

/** A count that is only worth showing when above zero. */
export function positiveCount(value: unknown): number | undefined {
  const number = numberOf(value);
  return number !== undefined && number > 0 ? number : undefined;
}

export function plainText(value: unknown): string {
  return textOf(value)
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&amp;/g, '&')
    .trim();
}

/** Decoded lyric text, or undefined when nothing is left. */
export function lyricText(value: unknown): string | undefined {
  const text = textOf(value)
    .replace(/&#(\d+);/g, (whole, digits: string) => {
      const code = Number(digits);
      return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    })
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&nbsp;/g, ' ')
    .replace(/&amp;/g, '&')
    .trim();
  return text === '' ? undefined : text;
}

export const UNKNOWN_ARTIST = '未知歌手';

export function artistNames(value: unknown): string {
  if (Array.isArray(value)) {
    return value
      .map((entry) => {
        if (typeof entry === 'string') return entry;
        return textOf(pick(asRecord(entry), 'name', 'singername', 'author_name'));
      })
      .filter((name) => name !== '')
      .join(' / ');
  }
  if (typeof value === 'string' && value !== '') return value;
  return UNKNOWN_ARTIST;
}

/** Seconds; platforms mix seconds and milliseconds, told apart by size. */
export function durationSeconds(value: unknown): number | undefined {
  const number = numberOf(value);
  if (number === undefined || number <= 0) return undefined;
  return number > 10000 ? Math.round(number / 1000) : Math.round(number);
}

export function pageNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;
}

/** Fewer than a full page, or a positive known total reached. */
export function endOfList(count: number, page: number, total: unknown): boolean {
  const known = numberOf(total) ?? 0;
  return count < PAGE_SIZE || (known > 0 && page * PAGE_SIZE >= known);
}
