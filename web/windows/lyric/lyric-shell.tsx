import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { globalContext } from '@infra/index';
import { AppConfigClient, SystemUtilClient, appConfigClient, useAppConfig } from '@web/renderer/clients';
import { cx } from '@web/styles';
import { ConfigSaveNotice, appStateClient, useAppState, type AppStateClient } from '../auxiliary';
import { LyricLine } from './lyric-line';
import { LyricToolbar } from './lyric-toolbar';
import {
  fontSizeOf,
  largerFont,
  lineText,
  smallerFont,
  type LyricLineState,
  type LyricMusicItem,
} from './lyric-view-model';

export const LYRIC_KEYS = ['musicItem', 'playerState', 'currentLrc', 'fullLyric', 'progress'];
const PLAYER_PLAYING = 1;
// A locked window shows its hover look only to a pointer that stays a while.
const LOCKED_HOVER_DELAY_MS = 600;

interface FontData {
  family?: unknown;
}

export interface LyricShellProps {
  client?: AppStateClient;
  config?: AppConfigClient;
  ignoreMouseEvent?: (ignore: boolean) => void;
  wayland?: boolean;
}

const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);

export function LyricShell({
  client = appStateClient,
  config = appConfigClient,
  ignoreMouseEvent = SystemUtilClient.ignoreMouseEvent,
  wayland = globalContext.wayland,
}: LyricShellProps) {
  const { t } = useTranslation();
  const [lockSetting] = useAppConfig<unknown>('lyric.lockLyric', config);
  const [onTopSetting] = useAppConfig<unknown>('lyric.alwaysOnTop', config);
  const [fontSizeSetting] = useAppConfig<unknown>('lyric.fontSize', config);
  const [fontData] = useAppConfig<FontData | null>('lyric.fontData', config);
  const [fontColor] = useAppConfig<unknown>('lyric.fontColor', config);
  const [strokeColor] = useAppConfig<unknown>('lyric.strokeColor', config);

  // Wayland offers no way back to a window that lets every click through: never locked there.
  const locked = !wayland && lockSetting === true;
  const alwaysOnTop = typeof onTopSetting === 'boolean' ? onTopSetting : true;
  const fontSize = fontSizeOf(fontSizeSetting);
  const family = typeof fontData?.family === 'string' && fontData.family ? fontData.family : undefined;

  const musicItem = useAppState<LyricMusicItem | null>('musicItem', client);
  const currentLrc = useAppState<LyricLineState | null>('currentLrc', client);
  const playerState = useAppState<number>('playerState', client);

  useEffect(() => client.subscribeAppState(LYRIC_KEYS), [client]);

  const [hovered, setHovered] = useState(false);
  const [hoverLock, setHoverLock] = useState(locked);
  if (hoverLock !== locked) {
    setHoverLock(locked);
    setHovered(false);
  }
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelHoverTimer = useCallback(() => {
    clearTimeout(hoverTimer.current);
    hoverTimer.current = undefined;
  }, []);

  useEffect(() => {
    ignoreMouseEvent(locked);
    return cancelHoverTimer;
  }, [locked, ignoreMouseEvent, cancelHoverTimer]);

  const leave = useCallback(() => {
    cancelHoverTimer();
    setHovered(false);
  }, [cancelHoverTimer]);

  useEffect(() => {
    const page = document.documentElement;
    page.addEventListener('mouseleave', leave);
    return () => page.removeEventListener('mouseleave', leave);
  }, [leave]);

  const enter = () => {
    if (!locked) {
      setHovered(true);
      return;
    }
    if (hoverTimer.current !== undefined) return;
    hoverTimer.current = setTimeout(() => {
      hoverTimer.current = undefined;
      setHovered(true);
    }, LOCKED_HOVER_DELAY_MS);
  };

  const look = {
    fontSize,
    fontFamily: family,
    fontColor: textOr(fontColor, '#ffffff'),
    strokeColor: textOr(strokeColor, '#f5c542'),
  };

  return (
    <div
      className={cx('l-lyric-shell', locked ? 'is-locked' : 'is-unlocked', hovered && 'is-hovered')}
      onMouseOver={enter}
      onMouseLeave={leave}
    >
      {!locked && (
        <LyricToolbar
          visible={hovered}
          wayland={wayland}
          alwaysOnTop={alwaysOnTop}
          fontSize={fontSize}
          playing={playerState === PLAYER_PLAYING}
          onTogglePin={() => config.setConfig({ 'lyric.alwaysOnTop': !alwaysOnTop })}
          onSmaller={() => config.setConfig({ 'lyric.fontSize': smallerFont(fontSize) })}
          onLarger={() => config.setConfig({ 'lyric.fontSize': largerFont(fontSize) })}
          onCommand={(command) => client.sendCommand(command)}
          onLock={() => config.setConfig({ 'lyric.lockLyric': true })}
          onClose={() => config.setConfig({ 'lyric.enableDesktopLyric': false })}
        />
      )}
      <LyricLine text={lineText(musicItem, currentLrc, t('lyric.no_lyric'))} look={look} client={client} />
      <ConfigSaveNotice config={config} />
    </div>
  );
}
