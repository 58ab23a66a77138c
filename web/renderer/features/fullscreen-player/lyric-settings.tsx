import { useAtomValue } from 'jotai';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { localJsonStore } from '@infra/storage';
import { associatedLyricItemAtom, lyricStateAtom } from '@web/lyrics';
import { FsUtilClient, SystemUtilClient, mediaMetaClient, useCurrentMusic } from '../../clients';
import { openModal, showToast } from '../../overlays';
import { mainPlayer } from '../../playback-engine';
import { lyricFileName, offsetLabel } from './lyric-settings-format';
import { platformDisplayName } from '@web/sources/plugin-manager';

export const FONT_SCALE_KEY = 'player.lyricFontScale';

export interface LyricSettingsProps {
  anchor: RefObject<HTMLElement | null>;
  title: string | undefined;
  fontScale: number;
  onFontScale: (scale: number) => void;
  onClose: () => void;
}

export function LyricSettings({ anchor, title, fontScale, onFontScale, onClose }: LyricSettingsProps) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const lyric = useAtomValue(lyricStateAtom);
  const linked = useAtomValue(associatedLyricItemAtom) as {
    platform?: string;
    title?: string;
    artist?: string;
  } | null;
  const track = useCurrentMusic();
  // The player owns the offset; the popover shows its value as of each opening.
  const [offset, setOffset] = useState(() => mainPlayer().getLyricOffset());

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target)) return;
      onClose();
    };
    // The press that opened the popover must not close it again.
    const timer = setTimeout(() => document.addEventListener('mousedown', onPress, true), 0);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [anchor, onClose]);

  const changeScale = (scale: number) => {
    localJsonStore.set(FONT_SCALE_KEY, scale);
    onFontScale(scale);
  };
  const changeOffset = (seconds: number) => {
    mainPlayer().setLyricOffset(seconds);
    setOffset(seconds);
  };
  const save = async (extension: 'lrc' | 'txt') => {
    const result = await SystemUtilClient.showSaveDialog({
      title: t('lyric.save_lyric'),
      defaultPath: lyricFileName(title, extension),
      filters: [
        { name: t(extension === 'lrc' ? 'lyric.lrc_file' : 'lyric.txt_file'), extensions: [extension] },
      ],
    });
    if (result.canceled || !result.filePath) return;
    const content = lyric?.parser.toString({ withTimestamp: extension === 'lrc' }) ?? '';
    if (!content) {
      showToast(t('lyric.no_lyric_to_save'), { type: 'warn' });
      return;
    }
    try {
      await FsUtilClient.writeFile(result.filePath, content);
      showToast(t('lyric.lyric_saved'));
    } catch {
      showToast(t('lyric.save_failed'), { type: 'warn' });
    }
  };

  const unlink = async () => {
    if (!track) return;
    await mediaMetaClient.setMeta(track.platform, track.id, { associatedLyric: null });
    mainPlayer().refreshLyric();
    showToast(t('lyric.unlinked'));
  };

  return (
    <div ref={panel} className="lyric-settings" role="dialog" aria-label={t('lyric.settings')}>
      <div className="lyric-settings__row">
        <span>{t('lyric.font_scale')}</span>
        <button type="button" disabled={fontScale === 1} onClick={() => changeScale(1)}>
          {Math.round(fontScale * 100)}%
        </button>
      </div>
      <input
        type="range"
        className="lyric-settings__slider"
        min={0.8}
        max={1.3}
        step={0.05}
        value={fontScale}
        onChange={(event) => changeScale(Number(event.target.value))}
      />
      <div className="lyric-settings__row">
        <span>{t('lyric.lyric_offset')}</span>
        <button type="button" onClick={() => changeOffset(0)}>
          {offsetLabel(offset) ?? t('lyric.no_offset')}
        </button>
      </div>
      <input
        type="range"
        className="lyric-settings__slider"
        min={-5}
        max={5}
        step={0.5}
        value={offset}
        onChange={(event) => changeOffset(Number(event.target.value))}
      />
      <div className="lyric-settings__row">
        <span>{t('lyric.download_lyric')}</span>
        <span className="lyric-settings__buttons">
          <button type="button" onClick={() => void save('lrc')}>
            LRC
          </button>
          <button type="button" onClick={() => void save('txt')}>
            TXT
          </button>
        </span>
      </div>
      <div className="lyric-settings__row">
        <span>{t('lyric.more_actions')}</span>
        <button
          type="button"
          onClick={() => {
            onClose();
            openModal('SearchLyricModal');
          }}
        >
          {t('lyric.search_and_replace')}
        </button>
      </div>
      {linked && (
        <div className="lyric-settings__row">
          <span>
            {t('lyric.source_info', {
              platform: linked.platform ? platformDisplayName(linked.platform) : '',
              title: linked.title ?? '',
              artist: linked.artist ? ` - ${linked.artist}` : '',
              interpolation: { escapeValue: false },
            })}
          </span>
          <button
            type="button"
            onClick={() =>
              void unlink().catch((error: unknown) => console.error('[lyric] unlink failed:', error))
            }
          >
            {t('lyric.unlink')}
          </button>
        </div>
      )}
    </div>
  );
}
