import { useAtomValue } from 'jotai';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ChevronDown,
  Heart,
  Languages,
  MonitorUp,
  Pause,
  Play,
  Repeat,
  Repeat1,
  Settings2,
  Shuffle,
  SkipBack,
  SkipForward,
} from 'lucide-react';
import { pictureAddress } from '@infra/index';
import { isRadioItem } from '@infra/music-sheet';
import { localJsonStore } from '@infra/storage';
import { defaultAlbumCover } from '@web/assets';
import { lyricStateAtom } from '@web/lyrics';
import { PlayerState } from '@web/player';
import { cx } from '@web/styles';
import {
  musicSheetClient,
  useAppConfig,
  useCurrentMusic,
  useIsFavorite,
  usePlayerState,
  useProgress,
  useRepeatMode,
} from '../../clients';
import { ProgressBar, SeekBar, formatTime } from '@web/renderer/components';
import { mainPlayer } from '../../playback-engine';
import { FONT_SCALE_KEY, LyricSettings } from './lyric-settings';
import { LyricView } from './lyric-view';
import { closeFullscreenPlayer, fullscreenPlayerOpenAtom } from './panel-state';
import './fullscreen-player.css';

const TRANSLATION_KEY = 'player.showLyricTranslation';

function RepeatButton({ mode }: { mode: keyof typeof REPEAT_LOOKS }) {
  const { t } = useTranslation();
  const { Icon, label } = REPEAT_LOOKS[mode];
  return (
    <button
      type="button"
      className="l-fullscreen-player__icon"
      title={t(label)}
      aria-label={t(label)}
      onClick={() => mainPlayer().toggleRepeatMode()}
    >
      <Icon aria-hidden="true" />
    </button>
  );
}

function ProgressRow({ radio }: { radio: boolean }) {
  const { t } = useTranslation();
  const { currentTime, duration } = useProgress();
  if (radio) {
    return (
      <div className="l-fullscreen-player__progress">
        <span>{t('radio.live')}</span>
        <ProgressBar className="l-fullscreen-player__bar" value={0} />
      </div>
    );
  }
  return (
    <div className="l-fullscreen-player__progress">
      <span className="l-fullscreen-player__time">{formatTime(currentTime)}</span>
      <SeekBar
        className="l-fullscreen-player__bar"
        currentTime={currentTime}
        duration={duration}
        interactive
        onSeek={(seconds) => mainPlayer().seekTo(seconds)}
      />
      <span className="l-fullscreen-player__time">{formatTime(duration)}</span>
    </div>
  );
}

const REPEAT_LOOKS = {
  'queue-repeat': { Icon: Repeat, label: 'playback.repeat_queue' },
  shuffle: { Icon: Shuffle, label: 'playback.repeat_shuffle' },
  loop: { Icon: Repeat1, label: 'playback.repeat_loop' },
} as const;

export function FullscreenPlayer() {
  const { t } = useTranslation();
  const open = useAtomValue(fullscreenPlayerOpenAtom);
  const item = useCurrentMusic();
  const state = usePlayerState();
  const repeatMode = useRepeatMode();
  const favorite = useIsFavorite(item);
  const lyric = useAtomValue(lyricStateAtom);
  const [desktopLyric, setDesktopLyric] = useAppConfig<boolean>('lyric.enableDesktopLyric');
  const [fontScale, setFontScale] = useState(() => localJsonStore.get<number>(FONT_SCALE_KEY) ?? 1);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const [showTranslation, setShowTranslation] = useState(
    () => localJsonStore.get<boolean>(TRANSLATION_KEY) ?? true,
  );
  const [failedArtwork, setFailedArtwork] = useState<string | null>(null);
  const radio = item !== null && isRadioItem(item);
  const given = pictureAddress(item?.artwork);
  const artwork = given && given !== failedArtwork ? given : defaultAlbumCover;
  const hasTranslation = lyric?.parser.hasTranslation ?? false;

  const close = useCallback(() => {
    setSettingsOpen(false);
    closeFullscreenPlayer();
  }, []);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, close]);

  const toggleTranslation = () => {
    localJsonStore.set(TRANSLATION_KEY, !showTranslation);
    setShowTranslation(!showTranslation);
  };
  const subtitle = [item?.artist, item?.album].filter((part) => typeof part === 'string' && part).join(' • ');

  return (
    <section className={cx('l-fullscreen-player', open && 'is-open')} aria-hidden={!open} inert={!open}>
      <div className="l-fullscreen-player__backdrop" style={{ backgroundImage: `url("${artwork}")` }} />
      <header className="l-fullscreen-player__header">
        <button
          type="button"
          className="l-fullscreen-player__icon"
          title={t('common.collapse')}
          aria-label={t('playback.collapse_player_detail')}
          onClick={close}
        >
          <ChevronDown aria-hidden="true" />
        </button>
        <div className="l-fullscreen-player__drag" data-drag-region="" />
      </header>
      {open && (
        <div className="l-fullscreen-player__body">
          <div className="l-fullscreen-player__left">
            <img
              className="l-fullscreen-player__artwork"
              src={artwork}
              alt=""
              onError={() => setFailedArtwork(artwork)}
            />
            <div className="l-fullscreen-player__controls">
              {item && (
                <button
                  type="button"
                  className={cx('l-fullscreen-player__icon', favorite && 'is-favorite')}
                  title={favorite ? t('playlist.remove_from_favorites') : t('playlist.add_to_favorites')}
                  onClick={() =>
                    favorite
                      ? musicSheetClient.removeMusicFromFavorite([item])
                      : musicSheetClient.addMusicToFavorite([item])
                  }
                >
                  <Heart aria-hidden="true" />
                </button>
              )}
              <button
                type="button"
                className="l-fullscreen-player__icon"
                onClick={() => void mainPlayer().skipToPrev()}
              >
                <SkipBack aria-hidden="true" />
              </button>
              <button
                type="button"
                className="l-fullscreen-player__icon l-fullscreen-player__icon--main"
                onClick={() => void mainPlayer().togglePlayPause()}
              >
                {state === PlayerState.Playing ? <Pause aria-hidden="true" /> : <Play aria-hidden="true" />}
              </button>
              <button
                type="button"
                className="l-fullscreen-player__icon"
                onClick={() => void mainPlayer().skipToNext()}
              >
                <SkipForward aria-hidden="true" />
              </button>
              {!radio && <RepeatButton mode={repeatMode} />}
            </div>
            <ProgressRow radio={radio} />
          </div>
          <div className="l-fullscreen-player__right">
            <h1 className="l-fullscreen-player__title">{item?.title ?? t('playback.not_playing')}</h1>
            {subtitle && <p className="l-fullscreen-player__subtitle">{subtitle}</p>}
            <div className="l-fullscreen-player__lyric">
              <LyricView radio={radio} fontScale={fontScale} showTranslation={showTranslation} />
              {!radio && (
                <div className="l-fullscreen-player__tools">
                  <button
                    type="button"
                    className={cx(
                      'l-fullscreen-player__icon',
                      showTranslation && hasTranslation && 'is-active',
                    )}
                    disabled={!hasTranslation}
                    title={
                      !hasTranslation
                        ? t('lyric.no_translation')
                        : showTranslation
                          ? t('lyric.hide_translation')
                          : t('lyric.show_translation')
                    }
                    onClick={toggleTranslation}
                  >
                    <Languages aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className={cx('l-fullscreen-player__icon', desktopLyric && 'is-active')}
                    title={desktopLyric ? t('lyric.close_desktop') : t('lyric.open_desktop')}
                    onClick={() => setDesktopLyric(!desktopLyric)}
                  >
                    <MonitorUp aria-hidden="true" />
                  </button>
                  <button
                    ref={settingsButton}
                    type="button"
                    className={cx('l-fullscreen-player__icon', settingsOpen && 'is-active')}
                    title={t('lyric.settings')}
                    aria-label={t('lyric.settings')}
                    onClick={() => setSettingsOpen(!settingsOpen)}
                  >
                    <Settings2 aria-hidden="true" />
                  </button>
                  {settingsOpen && (
                    <LyricSettings
                      anchor={settingsButton}
                      title={item?.title}
                      fontScale={fontScale}
                      onFontScale={setFontScale}
                      onClose={closeSettings}
                    />
                  )}
                </div>
              )}
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
