// The floating controls of the radio page: top bar, station panel, search panel, chips and drawers.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ChevronLeft,
  ChevronRight,
  Globe,
  Heart,
  History,
  Lock,
  LockOpen,
  LogOut,
  Maximize,
  Minimize,
  Minus,
  Pause,
  Play,
  Search,
  SkipBack,
  SkipForward,
  Sparkles,
  Square,
  Trash2,
  Volume1,
  Volume2,
  VolumeX,
  X,
} from 'lucide-react';
import type { RadioMusicItem, RadioPlayerSnapshot } from '@web/radio';
import { DRAG_REGION_ATTRIBUTE } from '@web/renderer/frame';
import { cx } from '@web/styles';
import type { Chip } from './explorer-model';
import type { SceneLayout, SceneNode } from './scene';
import { sceneNodeKey } from './scene';
import {
  cacheTime,
  failureText,
  isCurrent,
  rowState,
  stationCountry,
  stationDetail,
  stationPlace,
} from './station-text';
import type { StationSearch } from './use-station-search';

const B = 'p-radio-explorer';

function ToolButton({
  label,
  title,
  icon,
  onClick,
  active,
  className,
  buttonRef,
  count,
}: {
  label?: string;
  title: string;
  icon: ReactNode;
  onClick: () => void;
  active?: boolean;
  className?: string;
  buttonRef?: RefObject<HTMLButtonElement | null>;
  count?: number;
}) {
  return (
    <button
      ref={buttonRef}
      type="button"
      className={cx(`${B}__tool`, active && 'is-active', className)}
      title={title}
      aria-label={title}
      aria-pressed={active}
      onClick={onClick}
    >
      {icon}
      {label && <span className={`${B}__tool-label`}>{label}</span>}
      {count !== undefined && <span className={`${B}__tool-count`}>{count}</span>}
    </button>
  );
}

export interface TopBarProps {
  international: boolean;
  view: SceneLayout;
  historyCount: number;
  favouriteCount: number;
  historyOpen: boolean;
  favouritesOpen: boolean;
  searchOpen: boolean;
  fullscreen: boolean;
  searchButton: RefObject<HTMLButtonElement | null>;
  onExit(): void;
  onSearch(): void;
  onView(): void;
  onHistory(): void;
  onFavourites(): void;
  onFullscreen(): void;
  onMinimise(): void;
  onMaximise(): void;
  onClose(): void;
}

export function ExplorerTopBar(props: TopBarProps) {
  const { t } = useTranslation();
  const exit = `${t('radio.exit')} (Esc)`;
  return (
    <header className={`${B}__topbar`}>
      <div className={`${B}__drag`} {...{ [DRAG_REGION_ATTRIBUTE]: '' }} />
      <ToolButton
        className={`${B}__exit`}
        title={exit}
        label={t('radio.exit')}
        icon={<LogOut />}
        onClick={props.onExit}
      />
      <ToolButton
        className={`${B}__search-button`}
        buttonRef={props.searchButton}
        title="搜索电台 (/)"
        label="搜索"
        icon={<Search />}
        active={props.searchOpen}
        onClick={props.onSearch}
      />
      {props.international && (
        <ToolButton
          className={`${B}__view`}
          title={props.view === 'globe' ? '切换到流派星云 (G)' : '切换到地球 (G)'}
          label={props.view === 'globe' ? '流派星云' : '地球'}
          icon={props.view === 'globe' ? <Sparkles /> : <Globe />}
          onClick={props.onView}
        />
      )}
      <span className={`${B}__spacer`} />
      <ToolButton
        className={`${B}__history-button`}
        title="历史记录"
        label="历史记录"
        icon={<History />}
        count={props.historyCount}
        active={props.historyOpen}
        onClick={props.onHistory}
      />
      <ToolButton
        className={`${B}__favourites-button`}
        title="收藏"
        label="收藏"
        icon={<Heart />}
        count={props.favouriteCount}
        active={props.favouritesOpen}
        onClick={props.onFavourites}
      />
      <ToolButton
        title={t(props.fullscreen ? 'radio.exit_fullscreen' : 'radio.fullscreen')}
        icon={props.fullscreen ? <Minimize /> : <Maximize />}
        onClick={props.onFullscreen}
      />
      <div className={`${B}__window-buttons`}>
        <ToolButton title={t('app.minimize')} icon={<Minus />} onClick={props.onMinimise} />
        <ToolButton title={t('app.maximize')} icon={<Square />} onClick={props.onMaximise} />
        <ToolButton
          className={`${B}__close`}
          title={t('common.close')}
          icon={<X />}
          onClick={props.onClose}
        />
      </div>
    </header>
  );
}

function VolumeIcon({ volume }: { volume: number }) {
  if (volume === 0) return <VolumeX />;
  return volume < 0.4 ? <Volume1 /> : <Volume2 />;
}

export interface StationPanelProps {
  node: SceneNode | null;
  station: RadioMusicItem;
  player: RadioPlayerSnapshot;
  international: boolean;
  favourite: boolean;
  locked: boolean;
  onPrevious(): void;
  onPlayPause(): void;
  onNext(): void;
  onFavourite(): void;
  onLock(): void;
  onMute(): void;
  onVolume(value: number): void;
}

export function StationPanel(props: StationPanelProps) {
  const { t } = useTranslation();
  const { station, player, node } = props;
  const current = isCurrent(player, station);
  const state = current ? player.state : 'idle';
  const badge =
    state === 'playing'
      ? '正在播放'
      : state === 'error'
        ? failureText(player, t)
        : state === 'buffering'
          ? '正在调台'
          : t('radio.selected_station');
  const details = station.radioBrowser;
  const meta = [
    props.international && node?.genreFamily,
    details.codec,
    details.bitrate > 0 && `${details.bitrate} kbps`,
  ].filter((part): part is string => typeof part === 'string' && part !== '');
  const live = current && state === 'playing';
  return (
    <section
      className={cx(`${B}__station`, `is-${state}`)}
      data-state={state}
      data-station-id={station.id}
      aria-label={station.title}
    >
      <div className={`${B}__badges`}>
        <span className={cx(`${B}__badge`, live && 'is-live', state === 'error' && 'is-error')}>
          {live && <span className={`${B}__pulse`} />}
          {badge}
        </span>
        {node && node.geoSource !== 'exact' && (
          <span className={`${B}__estimated`}>{t('radio.estimated_location')}</span>
        )}
      </div>
      <h2 className={`${B}__station-title`}>{station.title}</h2>
      <p className={`${B}__station-place`}>{stationPlace(station)}</p>
      {meta.length > 0 && (
        <p className={`${B}__station-meta`}>
          {meta.map((part) => (
            <span key={part}>{part}</span>
          ))}
        </p>
      )}
      <div className={`${B}__controls`}>
        <ToolButton
          className={`${B}__previous`}
          title="上一个电台 (←)"
          icon={<SkipBack />}
          onClick={props.onPrevious}
        />
        <button
          type="button"
          className={`${B}__play`}
          title={live ? '暂停' : '播放'}
          aria-label={live ? '暂停' : '播放'}
          onClick={props.onPlayPause}
        >
          {live ? <Pause /> : <Play />}
        </button>
        <ToolButton
          className={`${B}__next`}
          title="下一个电台 (→)"
          icon={<SkipForward />}
          onClick={props.onNext}
        />
        <ToolButton
          className={`${B}__favourite`}
          title={t(props.favourite ? 'radio.remove_favorite' : 'radio.add_favorite')}
          icon={<Heart fill={props.favourite ? 'currentColor' : 'none'} />}
          active={props.favourite}
          onClick={props.onFavourite}
        />
        <ToolButton
          className={`${B}__lock`}
          title={t(props.locked ? 'radio.unlock_station' : 'radio.lock_station')}
          icon={props.locked ? <Lock /> : <LockOpen />}
          active={props.locked}
          onClick={props.onLock}
        />
        <ToolButton
          className={`${B}__mute`}
          title={player.volume === 0 ? '取消静音' : '静音'}
          icon={<VolumeIcon volume={player.volume} />}
          onClick={props.onMute}
        />
        <input
          className={`${B}__volume`}
          type="range"
          min={0}
          max={1}
          step={0.01}
          value={player.volume}
          title={`${Math.round(player.volume * 100)}%`}
          aria-label="音量"
          onChange={(event) => props.onVolume(Number(event.target.value))}
        />
      </div>
    </section>
  );
}

function ResultRow({
  station,
  player,
  onChoose,
}: {
  station: RadioMusicItem;
  player: RadioPlayerSnapshot;
  onChoose: (station: RadioMusicItem) => void;
}) {
  const { t } = useTranslation();
  const state = rowState(player, station, t);
  const detail = stationDetail(station);
  return (
    <li
      className={cx(`${B}__result`, state && 'is-current', state?.error && 'is-error')}
      data-station-id={station.id}
    >
      <button type="button" className={`${B}__result-button`} onClick={() => onChoose(station)}>
        <span className={`${B}__result-title`}>{station.title}</span>
        {detail && <span className={`${B}__result-detail`}>{detail}</span>}
        {state && <span className={`${B}__result-state`}>{state.text}</span>}
      </button>
    </li>
  );
}

function StatusLine({ search, emptyText }: { search: StationSearch; emptyText: string }) {
  const { t } = useTranslation();
  const shown = search.results.length > 0;
  let text = '';
  if (search.status === 'error') text = shown ? t('radio.directory_retained_hint') : t('status.load_error');
  else if (search.status === 'pending' && !search.loadingMore)
    text = shown ? t('radio.refreshing_directory') : `${t('common.loading')}…`;
  else if (search.cachedAt !== null)
    text = t('radio.cached_channels_at', { time: cacheTime(search.cachedAt) });
  else if (search.status === 'done' && !shown && !search.hasMore) text = emptyText;
  if (!text) return null;
  return (
    <p className={cx(`${B}__status`, search.status === 'error' && 'is-error')} role="status">
      {text}
      {search.status === 'error' && (
        <button type="button" className={`${B}__retry`} onClick={search.retry}>
          {t('common.retry')}
        </button>
      )}
    </p>
  );
}

export interface SearchPanelProps {
  title: string | null;
  text: string;
  search: StationSearch;
  player: RadioPlayerSnapshot;
  emptyText: string;
  onText(text: string): void;
  onChoose(station: RadioMusicItem): void;
  onClose(): void;
}

export function SearchPanel(props: SearchPanelProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const composing = useRef(false);
  useEffect(() => input.current?.focus(), []);
  const { search } = props;
  return (
    <section
      className={cx(`${B}__panel`, props.title !== null && `${B}__panel--category`)}
      aria-label={props.title ?? '电台搜索'}
    >
      <div className={`${B}__panel-head`}>
        {props.title !== null && <h2 className={`${B}__panel-title`}>{props.title}</h2>}
        <input
          ref={input}
          className={`${B}__search-input`}
          value={props.text}
          placeholder={props.title === null ? '搜索电台名称' : '在此分类中搜索'}
          aria-label="搜索电台"
          maxLength={200}
          onChange={(event) => props.onText(event.target.value)}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || composing.current || event.nativeEvent.isComposing) return;
            const first = search.results[0];
            if (first) props.onChoose(first);
          }}
        />
        <button
          type="button"
          className={`${B}__panel-close`}
          aria-label={t('common.close')}
          title={t('common.close')}
          onClick={props.onClose}
        >
          <X />
        </button>
      </div>
      <StatusLine search={search} emptyText={props.emptyText} />
      <ul className={`${B}__results`}>
        {search.results.map((station) => (
          <ResultRow
            key={sceneNodeKey(station)}
            station={station}
            player={props.player}
            onChoose={props.onChoose}
          />
        ))}
      </ul>
      {search.hasMore && (
        <button
          type="button"
          className={`${B}__more`}
          disabled={search.status === 'pending'}
          onClick={search.loadMore}
        >
          {t('radio.search_more')}
        </button>
      )}
    </section>
  );
}

export function ChipsBar({
  chips,
  active,
  openChip,
  onChip,
}: {
  chips: Chip[];
  active: string;
  openChip: string | null;
  onChip: (chip: Chip, button: HTMLButtonElement) => void;
}) {
  const track = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState({ left: false, right: false });

  useEffect(() => {
    const element = track.current;
    if (!element) return;
    const measure = () =>
      setOverflow({
        left: element.scrollLeft > 1,
        right: element.scrollLeft + element.clientWidth < element.scrollWidth - 1,
      });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    element.addEventListener('scroll', measure, { passive: true });
    // A vertical wheel moves the row sideways; the page itself never scrolls.
    const onWheel = (event: WheelEvent) => {
      if (Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      event.preventDefault();
      element.scrollLeft += event.deltaY;
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      observer.disconnect();
      element.removeEventListener('scroll', measure);
      element.removeEventListener('wheel', onWheel);
    };
  }, [chips]);

  const scroll = (direction: 1 | -1) => {
    const element = track.current;
    if (element)
      element.scrollBy({ left: direction * Math.max(160, element.clientWidth * 0.6), behavior: 'smooth' });
  };
  return (
    <nav className={`${B}__chips`} aria-label="电台分类">
      {overflow.left && (
        <button
          type="button"
          className={`${B}__chips-arrow is-left`}
          aria-label="向左滚动"
          title="向左滚动"
          onClick={() => scroll(-1)}
        >
          <ChevronLeft />
        </button>
      )}
      <div className={`${B}__chips-track`} ref={track}>
        {chips.map((chip) => (
          <button
            key={chip.key}
            type="button"
            className={cx(
              `${B}__chip`,
              chip.key === active && 'is-active',
              chip.key === openChip && 'is-open',
            )}
            data-chip={chip.key}
            aria-pressed={chip.key === active}
            onClick={(event) => onChip(chip, event.currentTarget)}
          >
            {chip.label}
          </button>
        ))}
      </div>
      {overflow.right && (
        <button
          type="button"
          className={`${B}__chips-arrow is-right`}
          aria-label="向右滚动"
          title="向右滚动"
          onClick={() => scroll(1)}
        >
          <ChevronRight />
        </button>
      )}
    </nav>
  );
}

export interface DrawerProps {
  kind: 'history' | 'favourites';
  stations: RadioMusicItem[];
  player: RadioPlayerSnapshot;
  onChoose(station: RadioMusicItem): void;
  onRemove(station: RadioMusicItem): void;
  onClear?: () => void;
  onClose(): void;
}

export function StationDrawer(props: DrawerProps) {
  const { t } = useTranslation();
  const history = props.kind === 'history';
  const title = history ? '历史记录' : '收藏';
  return (
    <aside className={cx(`${B}__drawer`, `${B}__drawer--${props.kind}`)} aria-label={title}>
      <div className={`${B}__drawer-head`}>
        <h2 className={`${B}__drawer-title`}>{title}</h2>
        {props.onClear && props.stations.length > 0 && (
          <button type="button" className={`${B}__drawer-clear`} onClick={props.onClear}>
            {t('common.clear')}
          </button>
        )}
        <button
          type="button"
          className={`${B}__panel-close`}
          aria-label={t('common.close')}
          title={t('common.close')}
          onClick={props.onClose}
        >
          <X />
        </button>
      </div>
      {props.stations.length === 0 ? (
        <p className={`${B}__status`}>{t(history ? 'radio.history_empty' : 'radio.favorites_empty')}</p>
      ) : (
        <ul className={`${B}__results`}>
          {props.stations.map((station) => {
            const state = rowState(props.player, station, t);
            return (
              <li
                key={sceneNodeKey(station)}
                className={cx(`${B}__result`, state && 'is-current', state?.error && 'is-error')}
                data-station-id={station.id}
              >
                <button
                  type="button"
                  className={`${B}__result-button`}
                  onClick={() => props.onChoose(station)}
                >
                  <span className={`${B}__result-title`}>{station.title}</span>
                  <span className={`${B}__result-detail`}>
                    {history ? station.artist : stationCountry(station)}
                  </span>
                  {state && <span className={`${B}__result-state`}>{state.text}</span>}
                </button>
                <button
                  type="button"
                  className={`${B}__result-remove`}
                  aria-label={`移除 ${station.title}`}
                  title="移除"
                  onClick={() => props.onRemove(station)}
                >
                  <Trash2 />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </aside>
  );
}
