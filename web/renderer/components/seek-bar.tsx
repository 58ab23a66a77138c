import { useEffect, useRef, useState } from 'react';
import { ProgressBar } from './progress-bar';

/** How long the bar keeps showing a released drag before it follows the player again. */
export const SEEK_RELEASE_HOLD_MS = 200;

const usableDuration = (duration: number | undefined): duration is number =>
  typeof duration === 'number' && Number.isFinite(duration) && duration > 0;

export function progressPercent(currentTime: number, duration: number | undefined): number {
  if (!usableDuration(duration)) return 0;
  return Math.min(100, (currentTime / duration) * 100);
}

/** The second a released seek goes to; nothing while the duration is unknown. */
export function seekSeconds(percent: number, duration: number | undefined): number | null {
  return usableDuration(duration) ? (percent / 100) * duration : null;
}

export interface SeekBarProps {
  currentTime: number;
  duration: number | undefined;
  interactive: boolean;
  onSeek: (seconds: number) => void;
  className?: string;
}

/**
 * Shows the player's progress, follows the pointer while dragging without touching the player,
 * seeks once on release and holds the released place briefly so the bar does not jump back.
 */
export function SeekBar({ currentTime, duration, interactive, onSeek, className }: SeekBarProps) {
  const [dragValue, setDragValue] = useState<number | null>(null);
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (hold.current && clearTimeout(hold.current)), []);
  return (
    <ProgressBar
      className={className}
      value={dragValue ?? progressPercent(currentTime, duration)}
      interactive={interactive}
      onDragStart={() => {
        if (hold.current) clearTimeout(hold.current);
      }}
      onChange={setDragValue}
      onDragEnd={(percent) => {
        setDragValue(percent);
        const target = seekSeconds(percent, duration);
        if (target !== null) onSeek(target);
        hold.current = setTimeout(() => setDragValue(null), SEEK_RELEASE_HOLD_MS);
      }}
    />
  );
}
