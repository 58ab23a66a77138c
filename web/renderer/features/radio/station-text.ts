// How a station reads on the page: its place, its details and its state in the player.
import {
  DOMESTIC_PLATFORM,
  RADIO_FAILURE_MESSAGE_KEYS,
  countryDisplayName,
  languageDisplayName,
  type RadioMusicItem,
  type RadioPlayerSnapshot,
} from '@web/radio';
import { sceneNodeKey } from './scene';

type Translate = (key: string) => string;

/** In this page a domestic station's country is its region itself. */
export function stationCountry(station: RadioMusicItem): string {
  const { country, countryCode } = station.radioBrowser;
  return station.platform === DOMESTIC_PLATFORM ? country : countryDisplayName(countryCode, country);
}

export function stationPlace(station: RadioMusicItem): string {
  const parts = [stationCountry(station), languageDisplayName(station.radioBrowser.language)];
  return parts.filter((part) => part !== '').join(' · ') || '电台';
}

export function stationDetail(station: RadioMusicItem): string {
  const parts = [stationCountry(station), languageDisplayName(station.radioBrowser.language), station.album];
  return parts.filter((part) => part !== '').join(' · ');
}

export function failureText(player: RadioPlayerSnapshot, t: Translate): string {
  return t(RADIO_FAILURE_MESSAGE_KEYS[player.reason ?? 'network']);
}

export function isCurrent(player: RadioPlayerSnapshot, station: RadioMusicItem | null): boolean {
  return !!station && !!player.station && sceneNodeKey(player.station) === sceneNodeKey(station);
}

/** The state a list row shows for the station now in the player, or null for any other. */
export function rowState(
  player: RadioPlayerSnapshot,
  station: RadioMusicItem,
  t: Translate,
): { text: string; error: boolean } | null {
  if (!isCurrent(player, station)) return null;
  if (player.state === 'playing') return { text: '正在播放', error: false };
  if (player.state === 'buffering') return { text: '正在调台', error: false };
  if (player.state === 'error') return { text: failureText(player, t), error: true };
  return null;
}

const CACHE_TIME = new Intl.DateTimeFormat('zh-CN', {
  month: 'numeric',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

export function cacheTime(at: number): string {
  return CACHE_TIME.format(at);
}
