import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Heart, Maximize2, Pause, Play, SkipBack, SkipForward } from 'lucide-react';
import { AppConfigClient, SystemUtilClient, appConfigClient, useAppConfig } from '@web/renderer/clients';
import { Artwork, DesktopLyric, repeatModeRow } from '@web/renderer/components';
import { cx } from '@web/styles';
import { ConfigSaveNotice, appStateClient, useAppState, type AppStateClient } from '../auxiliary';
import { cardText, progressPercent, type CardMusicItem, type CardProgress } from './minimode-view-model';

export const MINIMODE_KEYS = ['musicItem', 'playerState', 'repeatMode', 'progress', 'isFavorite'];
const PLAYER_PLAYING = 1;

export interface MinimodeCardProps {
  client?: AppStateClient;
  config?: AppConfigClient;
  exitMinimode?: () => void;
}

interface CardButtonProps {
  action: string;
  label: string;
  className?: string;
  active?: boolean;
  onClick: () => void;
  children: ReactNode;
}

function CardButton({ action, label, className, active, onClick, children }: CardButtonProps) {
  return (
    <button
      type="button"
      className={cx('l-minimode__button', className, active && 'is-active')}
      data-action={action}
      aria-label={label}
      title={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function MinimodeCard({
  client = appStateClient,
  config = appConfigClient,
  exitMinimode = SystemUtilClient.exitMinimode,
}: MinimodeCardProps) {
  const { t } = useTranslation();
  const item = useAppState<CardMusicItem | null>('musicItem', client);
  const playerState = useAppState<number>('playerState', client);
  const repeatMode = useAppState<string>('repeatMode', client);
  const progress = useAppState<CardProgress | null>('progress', client);
  const isFavorite = useAppState<boolean>('isFavorite', client) === true;
  const [desktopLyric] = useAppConfig<unknown>('lyric.enableDesktopLyric', config);

  const { title, subtitle, radio } = cardText(item, {
    notPlaying: t('playback.not_playing'),
    live: t('radio.live'),
  });
  const playing = playerState === PLAYER_PLAYING;
  const repeat = repeatModeRow(repeatMode);
  const expandLabel = t('playback.expand_main_window');
  const send = (command: string, data?: unknown) => client.sendCommand(command, data);

  return (
    <div className="l-minimode">
      <button
        type="button"
        className="l-minimode__artwork"
        title={expandLabel}
        aria-label={expandLabel}
        data-action="artwork"
        onClick={exitMinimode}
      >
        <Artwork src={item?.artwork} size="auto" className="l-minimode__cover" />
        <span className="l-minimode__artwork-overlay" aria-hidden="true">
          <Maximize2 size={20} />
        </span>
      </button>
      <div className="l-minimode__info" data-drag-region="">
        <div className="l-minimode__title" data-drag-region="">
          {title}
        </div>
        <div className="l-minimode__subtitle" data-drag-region="">
          {subtitle}
        </div>
        {!radio && (
          <div className="l-minimode__progress" data-drag-region="">
            <div className="l-minimode__progress-fill" style={{ width: `${progressPercent(progress)}%` }} />
          </div>
        )}
      </div>
      <div className="l-minimode__controls">
        <div className="l-minimode__playback">
          <CardButton action="previous" label={t('playback.previous')} onClick={() => send('skip-previous')}>
            <SkipBack size={16} />
          </CardButton>
          <CardButton
            action="play-pause"
            label={t(playing ? 'playback.pause' : 'playback.play')}
            className="l-minimode__button--primary"
            onClick={() => send('play/pause')}
          >
            {playing ? <Pause size={16} /> : <Play size={16} className="l-minimode__play-icon" />}
          </CardButton>
          <CardButton action="next" label={t('playback.next')} onClick={() => send('skip-next')}>
            <SkipForward size={16} />
          </CardButton>
        </div>
        <div className="l-minimode__utility">
          <CardButton
            action="like"
            label={t(isFavorite ? 'playlist.remove_from_favorites' : 'playlist.add_to_favorites')}
            className={cx('l-minimode__button--small', isFavorite && 'is-favorite')}
            onClick={() => send('like/dislike')}
          >
            <Heart size={14} fill={isFavorite ? 'currentColor' : 'none'} />
          </CardButton>
          {!radio && (
            <>
              <CardButton
                action="desktop-lyric"
                label={t('playback.desktop_lyric')}
                className="l-minimode__button--small"
                active={desktopLyric === true}
                onClick={() => config.setConfig({ 'lyric.enableDesktopLyric': desktopLyric !== true })}
              >
                <DesktopLyric size={14} />
              </CardButton>
              <CardButton
                action="repeat"
                label={t(repeat.tipKey)}
                className="l-minimode__button--small"
                onClick={() => send('set-repeat-mode', repeat.next)}
              >
                <repeat.Icon size={14} />
              </CardButton>
            </>
          )}
          <CardButton
            action="expand"
            label={expandLabel}
            className="l-minimode__button--small"
            onClick={exitMinimode}
          >
            <Maximize2 size={14} />
          </CardButton>
        </div>
      </div>
      <ConfigSaveNotice config={config} />
    </div>
  );
}
