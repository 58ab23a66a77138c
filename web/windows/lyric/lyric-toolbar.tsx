import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { AArrowDown, AArrowUp, Lock, Pause, Pin, PinOff, Play, SkipBack, SkipForward, X } from 'lucide-react';
import { cx } from '@web/styles';
import { FONT_SIZE_MAX, FONT_SIZE_MIN } from './lyric-view-model';

const ICON_SIZE = 16;

export interface LyricToolbarProps {
  visible: boolean;
  wayland: boolean;
  alwaysOnTop: boolean;
  fontSize: number;
  playing: boolean;
  onTogglePin: () => void;
  onSmaller: () => void;
  onLarger: () => void;
  onCommand: (command: 'skip-previous' | 'play/pause' | 'skip-next') => void;
  onLock: () => void;
  onClose: () => void;
}

interface ToolButtonProps {
  action: string;
  label?: string;
  active?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}

function ToolButton({ action, label, active, disabled, onClick, children }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={cx('lyric-toolbar__button', active && 'is-active')}
      data-action={action}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const Rule = () => <span className="lyric-toolbar__rule" aria-hidden="true" />;

export function LyricToolbar(props: LyricToolbarProps) {
  const { t } = useTranslation();
  const { wayland, alwaysOnTop, fontSize, playing } = props;
  return (
    <div className={cx('lyric-toolbar', props.visible && 'is-visible')}>
      <ToolButton action="pin" active={alwaysOnTop} disabled={wayland} onClick={props.onTogglePin}>
        {alwaysOnTop ? <Pin size={ICON_SIZE} fill="currentColor" /> : <PinOff size={ICON_SIZE} />}
      </ToolButton>
      <Rule />
      <ToolButton action="font-smaller" disabled={fontSize <= FONT_SIZE_MIN} onClick={props.onSmaller}>
        <AArrowDown size={ICON_SIZE} />
      </ToolButton>
      <ToolButton action="font-larger" disabled={fontSize >= FONT_SIZE_MAX} onClick={props.onLarger}>
        <AArrowUp size={ICON_SIZE} />
      </ToolButton>
      <Rule />
      <ToolButton
        action="previous"
        label={t('playback.previous')}
        onClick={() => props.onCommand('skip-previous')}
      >
        <SkipBack size={ICON_SIZE} />
      </ToolButton>
      <ToolButton
        action="play-pause"
        label={t(playing ? 'playback.pause' : 'playback.play')}
        onClick={() => props.onCommand('play/pause')}
      >
        {playing ? <Pause size={ICON_SIZE} /> : <Play size={ICON_SIZE} />}
      </ToolButton>
      <ToolButton action="next" label={t('playback.next')} onClick={() => props.onCommand('skip-next')}>
        <SkipForward size={ICON_SIZE} />
      </ToolButton>
      <Rule />
      <ToolButton action="lock" disabled={wayland} onClick={props.onLock}>
        <Lock size={ICON_SIZE} />
      </ToolButton>
      <ToolButton action="close" label={t('lyric.close_desktop')} onClick={props.onClose}>
        <X size={ICON_SIZE} />
      </ToolButton>
    </div>
  );
}
