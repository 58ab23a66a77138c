import { useAtomValue } from 'jotai';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Pause, Play, Radio as RadioIcon, Square } from 'lucide-react';
import {
  DOMESTIC_PLATFORM,
  INTERNATIONAL_PLATFORM,
  RADIO_FAILURE_MESSAGE_KEYS,
  normalizeRadioMode,
  radioPlayerAtom,
  type RadioMode,
  type RadioMusicItem,
} from '@web/radio';
import { useAppConfig, useRadioFavourites } from '@web/renderer/clients';
import { FavoriteButton, Input } from '@web/renderer/components';
import { cx } from '@web/styles';
import { radioPlayer } from '../../radio-engine';
import { useStationDirectory } from './use-station-directory';
import './radio-page.css';

function StationRow({ station, current }: { station: RadioMusicItem; current: boolean }) {
  const subtitle = [station.artist, station.album].filter((part) => part !== '').join(' · ');
  return (
    <li className={cx('p-radio__station', current && 'is-current')} data-station-id={station.id}>
      <button
        type="button"
        className="p-radio__station-play"
        onClick={() => void radioPlayer().play(station)}
      >
        <span className="p-radio__station-title">{station.title}</span>
        {subtitle && <span className="p-radio__station-meta">{subtitle}</span>}
      </button>
      <FavoriteButton item={station} size="sm" />
    </li>
  );
}

function StationList({ stations, currentId }: { stations: RadioMusicItem[]; currentId: string | undefined }) {
  return (
    <ul className="p-radio__stations">
      {stations.map((station) => (
        <StationRow key={station.id} station={station} current={station.id === currentId} />
      ))}
    </ul>
  );
}

function NowPlaying() {
  const { t } = useTranslation();
  const { state, reason, station } = useAtomValue(radioPlayerAtom);
  if (!station) return null;
  const line =
    state === 'error' && reason
      ? t(RADIO_FAILURE_MESSAGE_KEYS[reason])
      : state === 'buffering'
        ? t('radio.tuning_buffering')
        : t('radio.live');
  const playing = state === 'playing';
  return (
    <div className={cx('p-radio__now', `is-${state}`)} data-state={state}>
      <RadioIcon className="p-radio__now-icon" />
      <div className="p-radio__now-text">
        <span className="p-radio__now-title">{station.title}</span>
        <span className="p-radio__now-status">{line}</span>
      </div>
      <FavoriteButton item={station} size="md" />
      <button
        type="button"
        className="p-radio__now-button"
        aria-label={t(playing ? 'playback.pause' : 'playback.play')}
        onClick={() => radioPlayer().togglePlayPause()}
      >
        {playing ? <Pause /> : <Play />}
      </button>
      <button
        type="button"
        className="p-radio__now-button"
        aria-label={t('radio.exit')}
        onClick={() => radioPlayer().stop()}
      >
        <Square />
      </button>
    </div>
  );
}

function DirectoryStatusLine({
  status,
  empty,
  retry,
}: {
  status: string;
  empty: boolean;
  retry: () => void;
}) {
  const { t } = useTranslation();
  if (status === 'loading') return <p className="p-radio__status">{t('radio.refreshing_directory')}</p>;
  if (status === 'error')
    return (
      <p className="p-radio__status is-error">
        {t('radio.load_error')}{' '}
        <button type="button" className="p-radio__retry" onClick={retry}>
          {t('common.retry')}
        </button>
      </p>
    );
  return empty ? <p className="p-radio__status">{t('radio.empty')}</p> : null;
}

/** The radio route: choose a directory, find a station and tune in; favourites stay at hand. */
export function RadioPage() {
  const { t } = useTranslation();
  const [storedMode, setMode] = useAppConfig<string>('radio.mode');
  const [countryCode] = useAppConfig<string>('radio.internationalCountryCode');
  const [language] = useAppConfig<string>('radio.internationalLanguage');
  const [bitrate] = useAppConfig<string>('radio.bitrate');
  const mode = normalizeRadioMode(storedMode);
  const [query, setQuery] = useState('');
  const directory = useStationDirectory(mode, query.slice(0, 120), { countryCode, language, bitrate });
  const favourites = useRadioFavourites(mode === 'domestic' ? DOMESTIC_PLATFORM : INTERNATIONAL_PLATFORM);
  const current = useAtomValue(radioPlayerAtom).station;

  // Leaving the page ends the radio, as leaving a broadcast does.
  useEffect(() => () => radioPlayer().stop(), []);

  const modes: Array<[RadioMode, string]> = [
    ['domestic', t('radio.domestic_curated')],
    ['international', t('radio.global_directory')],
  ];
  return (
    <div className="p-radio" data-mode={mode}>
      <header className="p-radio__header">
        <h1 className="p-radio__title">{t('radio.title')}</h1>
        <div className="p-radio__modes" role="tablist">
          {modes.map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={mode === value}
              className={cx('p-radio__mode', mode === value && 'is-selected')}
              onClick={() => setMode(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <Input
          className="p-radio__search"
          value={query}
          placeholder={t('radio.search_more')}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && directory.stations[0])
              void radioPlayer().play(directory.stations[0]);
          }}
        />
      </header>
      <NowPlaying />
      <div className="p-radio__columns">
        <section className="p-radio__directory" aria-label={t('radio.title')}>
          <DirectoryStatusLine
            status={directory.status}
            empty={directory.stations.length === 0}
            retry={directory.retry}
          />
          <StationList stations={directory.stations} currentId={current?.id} />
        </section>
        <section className="p-radio__favourites" aria-label={t('radio.add_favorite')}>
          {favourites.length === 0 ? (
            <p className="p-radio__status">{t('radio.favorites_empty')}</p>
          ) : (
            <StationList stations={favourites} currentId={current?.id} />
          )}
        </section>
      </div>
    </div>
  );
}
