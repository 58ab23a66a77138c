// Icons and the repeat-mode table shared by the player bar, the radio page and the mini-mode card.
import { Repeat, Repeat1, Shuffle, type LucideProps } from 'lucide-react';

export type RepeatModeName = 'queue-repeat' | 'shuffle' | 'loop';

export interface RepeatModeRow {
  Icon: typeof Repeat;
  tipKey: string;
  next: RepeatModeName;
}

// The next column is the player's cycle of modes.
export const REPEAT_MODE_TABLE: Record<RepeatModeName, RepeatModeRow> = {
  'queue-repeat': { Icon: Repeat, tipKey: 'playback.repeat_queue', next: 'shuffle' },
  shuffle: { Icon: Shuffle, tipKey: 'playback.repeat_shuffle', next: 'loop' },
  loop: { Icon: Repeat1, tipKey: 'playback.repeat_loop', next: 'queue-repeat' },
};

export function repeatModeRow(mode: unknown): RepeatModeRow {
  return REPEAT_MODE_TABLE[mode as RepeatModeName] ?? REPEAT_MODE_TABLE['queue-repeat'];
}

// A screen on a stand with two lines of text.
export function DesktopLyric({ size = 24, color = 'currentColor', strokeWidth = 2, ...rest }: LucideProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={color}
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...rest}
    >
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M12 17v4M8 21h8M6 8h12M8 12h8" />
    </svg>
  );
}
