// What the mini-mode card shows for the published state: plain values, no view.
import { isRadioPlatform } from '@infra/music-sheet';

export interface CardMusicItem {
  platform?: string | null;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  artwork?: string | null;
}

export interface CardProgress {
  currentTime?: number | null;
  duration?: number | null;
}

export interface CardText {
  title: string;
  subtitle: string;
  radio: boolean;
}

const SEPARATOR = ' · ';
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function cardText(
  item: CardMusicItem | null | undefined,
  texts: { notPlaying: string; live: string },
): CardText {
  if (!item) return { title: texts.notPlaying, subtitle: '', radio: false };
  const radio = isRadioPlatform(text(item.platform));
  const parts = [text(item.artist), text(item.album), radio ? texts.live : ''];
  return {
    title: text(item.title),
    subtitle: parts.filter((part) => part !== '').join(SEPARATOR),
    radio,
  };
}

// Width of the progress fill in percent; empty while the length is unknown, endless or zero.
export function progressPercent(progress: CardProgress | null | undefined): number {
  const duration = progress?.duration;
  const current = progress?.currentTime;
  if (typeof duration !== 'number' || !Number.isFinite(duration) || duration <= 0) return 0;
  if (typeof current !== 'number' || !Number.isFinite(current)) return 0;
  return Math.min(100, Math.max(0, (current / duration) * 100));
}
