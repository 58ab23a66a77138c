// What the account's answers become in the player: songs as music items of platform "wy", the
// profile, and the player's quality keys against the service's levels.
import type { MusicItem } from '../music-sheet';
import { idText } from './json-ids';

export const NETEASE_PLATFORM = 'wy';

export type Raw = Record<string, unknown>;

export interface NeteaseProfile {
  userId: string;
  nickname: string;
  avatarUrl: string;
  vipType: number;
  signature: string;
  accountHint: string;
}

export function asRecord(value: unknown): Raw | undefined {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Raw) : undefined;
}

export function asList(value: unknown): unknown[] | undefined {
  return Array.isArray(value) ? value : undefined;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A missing address is empty; a scheme-relative one gets "https:". */
export function normaliseAddress(value: unknown): string {
  const address = text(value);
  return address.startsWith('//') ? `https:${address}` : address;
}

function names(list: unknown): string {
  return (asList(list) ?? [])
    .map((entry) => text(asRecord(entry)?.name))
    .filter((name) => name !== '')
    .join(' / ');
}

function firstNumber(...values: unknown[]): number {
  const found = values.find((value) => typeof value === 'number' && Number.isFinite(value));
  return typeof found === 'number' ? found : 0;
}

export function toNeteaseMusicItem(song: Raw): MusicItem {
  const al = asRecord(song.al);
  const album = asRecord(song.album);
  const item: MusicItem = {
    id: idText(song.id),
    platform: NETEASE_PLATFORM,
    title: text(song.name) || '未知歌曲',
    artist: names(song.ar) || names(song.artists) || '未知歌手',
    album: text(al?.name) || text(album?.name),
    artwork: normaliseAddress(al?.picUrl ?? album?.picUrl),
    duration: Math.round(firstNumber(song.dt, song.duration) / 1000),
  };
  if (song.reason !== undefined) item.reason = song.reason;
  return item;
}

export function toNeteaseProfile(userId: string, profile: Raw | undefined): NeteaseProfile {
  return {
    userId,
    nickname: text(profile?.nickname).trim(),
    avatarUrl: normaliseAddress(profile?.avatarUrl),
    vipType: firstNumber(profile?.vipType),
    signature: text(profile?.signature),
    accountHint: `UID: ${userId}`,
  };
}

const LEVEL_ASKED: Record<string, string> = {
  low: 'standard',
  standard: 'exhigh',
  high: 'lossless',
  super: 'hires',
};

const KEY_ANSWERED: Record<string, string> = {
  standard: 'low',
  higher: 'low',
  exhigh: 'standard',
  lossless: 'high',
  hires: 'super',
};

/** One of the four keys the table knows, else "standard". */
export function knownQuality(quality: string): string {
  return Object.hasOwn(LEVEL_ASKED, quality) ? quality : 'standard';
}

/** The level to ask for; keys the table does not know count as "standard". */
export function levelForQuality(quality: string): string {
  return LEVEL_ASKED[knownQuality(quality)];
}

/** The player key of an answered level; none for a level the table does not know. */
export function qualityForLevel(level: unknown): string | undefined {
  return typeof level === 'string' && Object.hasOwn(KEY_ANSWERED, level) ? KEY_ANSWERED[level] : undefined;
}
