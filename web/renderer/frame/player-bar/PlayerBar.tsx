import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ArrowLeftRight,
  Check,
  Gauge,
  ListMusic,
  LoaderCircle,
  Maximize2,
  MicVocal,
  Pause,
  Play,
  Repeat,
  Repeat1,
  Shuffle,
  SkipBack,
  SkipForward,
  Volume1,
  Volume2,
  VolumeX,
} from 'lucide-react';
import { isRadioItem, type MusicItem } from '@infra/music-sheet';
import { PlayerState } from '@web/player';
import { cx } from '@web/styles';
import { MENU_FLOOR_ATTRIBUTE } from '@web/renderer/overlays';
import {
  Artwork,
  DownloadButton,
  FavoriteButton,
  Marquee,
  SeekBar,
  formatTime,
} from '@web/renderer/components';
import {
  formatSpeed,
  speedFillPercent,
  speedFromFraction,
  toggleMute,
  toggleNormalSpeed,
  wheelSpeed,
  wheelVolume,
} from './controls';
import { openFullscreenPlayer, toggleQueueDrawer } from './panels';
import { PopoverAnchor, VerticalSlider } from './popover';
import './player-bar.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export type RepeatModeName = 'queue-repeat' | 'shuffle' | 'loop';
export type QualityName = 'low' | 'standard' | 'high' | 'super';

export interface PlayerBarModel {
  item: MusicItem | null;
  state: PlayerState;
  repeatMode: RepeatModeName;
  progress: { currentTime: number; duration: number };
  volume: number;
  speed: number;
  quality: QualityName;
  fallback: { platform: string; fallback: boolean; originalPlatform: string } | null;
  desktopLyric: boolean;
}

export interface PlayerBarControls {
  seekTo(seconds: number): void;
  setVolume(volume: number): void;
  setSpeed(rate: number): void;
  setQuality(quality: QualityName): Promise<boolean>;
  skipToPrev(): void;
  togglePlayPause(): void;
  skipToNext(): void;
  toggleRepeatMode(): void;
  clearPlayback(): void;
  setDesktopLyric(enabled: boolean): void;
  /** After a successful switch: new tracks start at this quality. */
  saveDefaultQuality(quality: QualityName): void;
  qualityUnavailable(): void;
}

const QUALITIES_HIGH_FIRST: QualityName[] = ['super', 'high', 'standard', 'low'];
const REPEAT_MODES: Record<RepeatModeName, { icon: typeof Repeat; key: string }> = {
  'queue-repeat': { icon: Repeat, key: 'playback.repeat_queue' },
  shuffle: { icon: Shuffle, key: 'playback.repeat_shuffle' },
  loop: { icon: Repeat1, key: 'playback.repeat_loop' },
};

interface IconButtonProps {
  label: string;
  onClick: () => void;
  children: React.ReactNode;
  active?: boolean;
  className?: string;
  extra?: Record<string, string>;
}

function IconButton({ label, onClick, children, active, className, extra }: IconButtonProps) {
  return (
    <button
      type="button"
      className={cx('l-player-bar__button', active && 'is-active', className)}
      aria-label={label}
      title={label}
      onClick={onClick}
      {...extra}
    >
      {children}
    </button>
  );
}

function TrackInfo({ model, radio }: { model: PlayerBarModel; radio: boolean }) {
  const { t } = useTranslation();
  const item = model.item!;
  const platform = model.fallback?.platform || (item.platform as string | undefined);
  const swapped = Boolean(
    model.fallback?.fallback && model.fallback.originalPlatform !== model.fallback.platform,
  );
  const artist = typeof item.artist === 'string' && item.artist ? item.artist : null;
  return (
    <div className="l-player-bar__info">
      <Marquee className="l-player-bar__title-row" onClick={openFullscreenPlayer}>
        <span className="l-player-bar__title">{String(item.title ?? '')}</span>
        {artist && <span className="l-player-bar__artist"> · {artist}</span>}
        {platform && (
          <>
            <span className="l-player-bar__artist"> · </span>
            <span
              className={cx('l-player-bar__badge', swapped && 'is-fallback')}
              title={
                swapped
                  ? t('playback.source_fallback_hint', {
                      original: platformDisplayName(model.fallback!.originalPlatform),
                      platform: platformDisplayName(model.fallback!.platform),
                    })
                  : undefined
              }
            >
              {swapped && <ArrowLeftRight />}
              {platformDisplayName(platform)}
            </span>
          </>
        )}
      </Marquee>
      <div className="l-player-bar__meta">
        <FavoriteButton item={item} size="sm" />
        <DownloadButton item={item} size="sm" />
        <span className="l-player-bar__divider" />
        <span className="l-player-bar__time">
          {radio
            ? t('radio.live')
            : `${formatTime(model.progress.currentTime)} / ${formatTime(model.progress.duration)}`}
        </span>
      </div>
    </div>
  );
}

function VolumeControl({
  volume,
  controls,
  page,
}: {
  volume: number;
  controls: PlayerBarControls;
  page?: string;
}) {
  const { t } = useTranslation();
  const remembered = useRef(1);
  const Icon = volume === 0 ? VolumeX : volume < 0.4 ? Volume1 : Volume2;
  const label = t(volume === 0 ? 'playback.unmute' : 'playback.mute');
  const percent = Math.round(volume * 100);
  return (
    <PopoverAnchor
      page={page}
      onWheel={(deltaY) => controls.setVolume(wheelVolume(volume, deltaY))}
      control={
        <IconButton
          label={label}
          onClick={() => {
            const toggle = toggleMute(volume, remembered.current);
            remembered.current = toggle.remembered;
            controls.setVolume(toggle.next);
          }}
        >
          <Icon />
        </IconButton>
      }
    >
      <span className="l-player-bar__popover-value">{percent}</span>
      <VerticalSlider
        label={t('playback.volume')}
        percent={percent}
        min={0}
        max={100}
        value={percent}
        valueText={String(percent)}
        onFraction={(fraction) => controls.setVolume(fraction)}
      />
    </PopoverAnchor>
  );
}

function SpeedControl({
  speed,
  controls,
  page,
}: {
  speed: number;
  controls: PlayerBarControls;
  page?: string;
}) {
  const { t } = useTranslation();
  const remembered = useRef(1);
  const text = formatSpeed(speed);
  return (
    <PopoverAnchor
      page={page}
      onWheel={(deltaY) => controls.setSpeed(wheelSpeed(speed, deltaY))}
      control={
        <IconButton
          label={t('playback.speed_title', { speed: text })}
          active={speed !== 1}
          onClick={() => {
            const toggle = toggleNormalSpeed(speed, remembered.current);
            remembered.current = toggle.remembered;
            controls.setSpeed(toggle.next);
          }}
        >
          <Gauge />
        </IconButton>
      }
    >
      <span className="l-player-bar__popover-value">{text}</span>
      <VerticalSlider
        label={t('playback.speed')}
        percent={speedFillPercent(speed)}
        min={0.25}
        max={3}
        value={speed}
        valueText={text}
        onFraction={(fraction) => controls.setSpeed(speedFromFraction(fraction))}
      />
    </PopoverAnchor>
  );
}

function QualityControl({
  quality,
  controls,
  page,
}: {
  quality: QualityName;
  controls: PlayerBarControls;
  page?: string;
}) {
  const { t } = useTranslation();
  const choose = async (next: QualityName) => {
    const success = await controls.setQuality(next);
    console.log('切换音质结果', success, next);
    if (success) controls.saveDefaultQuality(next);
    else controls.qualityUnavailable();
  };
  return (
    <PopoverAnchor
      page={page}
      control={
        <button type="button" className="l-player-bar__quality" title={t('quality.switch')}>
          {t(`quality.${quality}`)}
        </button>
      }
    >
      <ul className="l-player-bar__quality-list">
        {QUALITIES_HIGH_FIRST.map((option) => (
          <li key={option}>
            <button
              type="button"
              className={cx('l-player-bar__quality-option', option === quality && 'is-active')}
              onClick={() => void choose(option)}
            >
              {t(`quality.${option}`)}
              {option === quality && <Check />}
            </button>
          </li>
        ))}
      </ul>
    </PopoverAnchor>
  );
}

export interface PlayerBarViewProps {
  model: PlayerBarModel;
  controls: PlayerBarControls;
  /** The page shown above the bar: the bar's popovers close when it changes. */
  page?: string;
}

export function PlayerBarView({ model, controls, page }: PlayerBarViewProps) {
  const { t } = useTranslation();
  const radio = model.item !== null && isRadioItem(model.item);

  // Stations play in the radio page's own player, never in this one.
  useEffect(() => {
    if (radio) controls.clearPlayback();
  }, [radio, controls]);

  const playing = model.state === PlayerState.Playing;
  const buffering = model.state === PlayerState.Buffering;
  const repeat = REPEAT_MODES[model.repeatMode] ?? REPEAT_MODES['queue-repeat'];
  const RepeatIcon = repeat.icon;
  const expandable = model.item !== null && !radio;

  return (
    <footer className="l-player-bar" {...{ [MENU_FLOOR_ATTRIBUTE]: '' }}>
      <SeekBar
        className="l-player-bar__seek"
        currentTime={radio ? 0 : model.progress.currentTime}
        duration={model.progress.duration}
        interactive={!radio && model.item !== null}
        onSeek={(seconds) => controls.seekTo(seconds)}
      />
      <div className="l-player-bar__body">
        <div className="l-player-bar__left">
          <button
            type="button"
            className={cx('l-player-bar__artwork', expandable && 'is-expandable')}
            onClick={expandable ? openFullscreenPlayer : undefined}
            tabIndex={expandable ? 0 : -1}
          >
            <Artwork
              src={(model.item?.artwork as string | undefined) ?? null}
              size="sm"
              rounded="l-player-bar__artwork-corners"
              overlay={expandable ? <Maximize2 className="l-player-bar__expand" /> : undefined}
            />
          </button>
          {model.item ? (
            <TrackInfo model={model} radio={radio} />
          ) : (
            <span className="l-player-bar__idle">{t('playback.not_playing')}</span>
          )}
        </div>
        <div className="l-player-bar__center">
          <IconButton
            label={t('playback.desktop_lyric')}
            active={model.desktopLyric}
            onClick={() => controls.setDesktopLyric(!model.desktopLyric)}
          >
            <MicVocal />
          </IconButton>
          <IconButton label={t('playback.previous')} onClick={() => controls.skipToPrev()}>
            <SkipBack />
          </IconButton>
          <IconButton
            className="l-player-bar__play"
            label={t(buffering ? 'playback.buffering' : playing ? 'playback.pause' : 'playback.play')}
            onClick={() => controls.togglePlayPause()}
          >
            {buffering ? <LoaderCircle className="l-player-bar__spin" /> : playing ? <Pause /> : <Play />}
          </IconButton>
          <IconButton label={t('playback.next')} onClick={() => controls.skipToNext()}>
            <SkipForward />
          </IconButton>
          <IconButton label={t(repeat.key)} onClick={() => controls.toggleRepeatMode()}>
            <RepeatIcon />
          </IconButton>
        </div>
        <div className="l-player-bar__right">
          <QualityControl quality={model.quality} controls={controls} page={page} />
          <SpeedControl speed={model.speed} controls={controls} page={page} />
          <VolumeControl volume={model.volume} controls={controls} page={page} />
          <span className="l-player-bar__divider l-player-bar__divider--tall" />
          <IconButton
            label={t('playback.show_queue')}
            onClick={toggleQueueDrawer}
            extra={{ 'data-click-outside-ignore': '' }}
          >
            <ListMusic />
          </IconButton>
        </div>
      </div>
    </footer>
  );
}
