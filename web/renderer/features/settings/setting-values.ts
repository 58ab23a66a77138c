// How stored values of odd shape are read by the settings controls, and how typed text becomes a
// stored value.
import { DEFAULT_CONFIG } from '@infra/app-config';
import { STARTUP_PAGES } from '@web/renderer/frame';

/** A stored list of texts; anything else counts as empty. */
export function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

export const FONT_SIZE_MIN = 12;
export const FONT_SIZE_MAX = 80;

/** The size the stepper shows: the stored number, else the default table's. */
export function shownFontSize(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_CONFIG['lyric.fontSize'];
}

export function clampFontSize(size: number): number {
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, size));
}

/** The typed size when it is a number within the limits (fractions stay), else null. */
export function typedFontSize(text: string): number | null {
  if (text.trim() === '') return null;
  const size = Number(text);
  return Number.isFinite(size) && size >= FONT_SIZE_MIN && size <= FONT_SIZE_MAX ? size : null;
}

export const HIDEABLE_NAV_ITEMS = ['netease-recommend', 'radio'] as const;

/** Only the entries the sidebar lets the user hide. */
export function hideableNavItems(value: unknown): string[] {
  return stringList(value).filter((entry) => (HIDEABLE_NAV_ITEMS as readonly string[]).includes(entry));
}

/** A stored device record's id, or "default". */
export function deviceIdOf(value: unknown): string {
  if (value && typeof value === 'object' && typeof (value as { deviceId?: unknown }).deviceId === 'string')
    return (value as { deviceId: string }).deviceId;
  return 'default';
}

/** A stored font record's family, or "" for the default font. */
export function fontFamilyOf(value: unknown): string {
  if (value && typeof value === 'object' && typeof (value as { family?: unknown }).family === 'string')
    return (value as { family: string }).family;
  return '';
}

/** The start page as the select shows and stores it: a known page, else favourites. */
export function knownStartupPage(value: unknown): string {
  return STARTUP_PAGES.some((page) => page.value === value) ? (value as string) : 'favorite';
}
