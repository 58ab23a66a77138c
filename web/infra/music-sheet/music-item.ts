// The identity every subsystem uses for a track, and the light copy passed between views,
// windows and stores.
export interface MusicItem {
  platform: string;
  id: string | number;
  title?: string;
  artist?: string;
  album?: string;
  duration?: number | null;
  artwork?: string | null;
  [field: string]: unknown;
}

// A type, not an interface, so that it passes wherever any music item is accepted.
export type SlimMusicItem = {
  platform: string;
  id: string;
  title: string;
  artist: string;
  album: string;
  duration: number | null;
  artwork: string | null;
  $slim: true;
};

export const RADIO_PLATFORMS: readonly string[] = ['radio-browser', 'radio-domestic'];

export function musicItemKey(item: { platform: string; id: string | number }): string {
  return `${item.platform}\u0000${String(item.id)}`;
}

export function isSlimMusicItem(item: unknown): item is SlimMusicItem {
  return typeof item === 'object' && item !== null && (item as { $slim?: unknown }).$slim === true;
}

export function isRadioPlatform(platform: unknown): boolean {
  return typeof platform === 'string' && RADIO_PLATFORMS.includes(platform);
}

export function isRadioItem(item: { platform: string }): boolean {
  return isRadioPlatform(item.platform);
}

function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export function slimMusicItem(item: MusicItem): SlimMusicItem {
  return {
    platform: item.platform,
    id: String(item.id),
    title: text(item.title),
    artist: text(item.artist),
    album: text(item.album),
    duration: typeof item.duration === 'number' && Number.isFinite(item.duration) ? item.duration : null,
    artwork: typeof item.artwork === 'string' ? item.artwork : null,
    $slim: true,
  };
}

// Input from other windows, files and scripts may hold anything; only a platform and an id make
// a track.
export function isMusicItemLike(item: unknown): item is MusicItem {
  if (typeof item !== 'object' || item === null) return false;
  const { platform, id } = item as { platform?: unknown; id?: unknown };
  return (
    typeof platform === 'string' &&
    platform !== '' &&
    (typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id)))
  );
}
