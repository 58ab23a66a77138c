// The radio route: a globe of stations behind floating controls. Turning the globe tunes the
// station under the crosshair; the lists, search, chips and previous/next tune without it, so the
// page works the same where the scene cannot be drawn.
import { getDefaultStore, useAtomValue } from 'jotai';
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import {
  DOMESTIC_PLATFORM,
  INTERNATIONAL_PLATFORM,
  normalizeDomesticRegion,
  normalizeRadioMode,
  radioPlayerAtom,
  type RadioMusicItem,
} from '@web/radio';
import {
  radioFavourites,
  useAppConfig,
  useIsRadioFavourite,
  useRadioFavourites,
} from '@web/renderer/clients';
import { closeMainWindow, leavePage, windowCommand } from '@web/renderer/frame';
import { cx } from '@web/styles';
import { radioHistory, radioPlayer } from '../../radio-engine';
import { radioKeyAction, type KeyAction } from './explorer-keys';
import {
  ALL_CHIP,
  baseFilters,
  chipScope,
  chipsOf,
  directoryFilters,
  isGenreFamily,
  neighbour,
  sceneStations,
  type Chip,
} from './explorer-model';
import { ChipsBar, ExplorerTopBar, SearchPanel, StationDrawer, StationPanel } from './explorer-parts';
import {
  RadioScene,
  buildSceneNodes,
  sceneNodeKey,
  type RadioSceneHandle,
  type SceneLayout,
  type SceneNode,
} from './scene';
import { failureText, isCurrent } from './station-text';
import { Tuner, type TuningStatus } from './tuning';
import { useRadioDirectory } from './use-radio-directory';
import { useStationSearch, type PanelKind } from './use-station-search';
import './radio-explorer.css';

const B = 'p-radio-explorer';

const playerNow = () => getDefaultStore().get(radioPlayerAtom);

function stopRadio(): void {
  if (playerNow().station) radioPlayer().stop();
}

function useRadioSettings() {
  const [storedMode] = useAppConfig<string>('radio.mode');
  const [storedRegion] = useAppConfig<string>('radio.domesticRegion');
  const [bitrate] = useAppConfig<string>('radio.bitrate');
  const [countryCode] = useAppConfig<string>('radio.internationalCountryCode');
  const [language] = useAppConfig<string>('radio.internationalLanguage');
  const [closeBehavior] = useAppConfig<string>('normal.closeBehavior');
  const mode = normalizeRadioMode(storedMode);
  const region = normalizeDomesticRegion(storedRegion);
  const base = useMemo(
    () => baseFilters({ countryCode, language, bitrate }),
    [countryCode, language, bitrate],
  );
  return { mode, region, base, closeBehavior };
}

function useRadioHistory(platform: typeof DOMESTIC_PLATFORM) {
  const list = radioHistory().listOf(platform);
  useEffect(() => void list.load().catch(() => {}), [list]);
  return useAtomValue(list.atom);
}

function useFullscreen(): [boolean, () => void] {
  const [fullscreen, setFullscreen] = useState(() => document.fullscreenElement !== null);
  useEffect(() => {
    const onChange = () => setFullscreen(document.fullscreenElement !== null);
    document.addEventListener('fullscreenchange', onChange);
    return () => {
      document.removeEventListener('fullscreenchange', onChange);
      if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    };
  }, []);
  const toggle = useCallback(() => {
    const change = document.fullscreenElement
      ? document.exitFullscreen()
      : document.documentElement.requestFullscreen();
    change.catch((error: unknown) => console.warn('[radio] full screen refused:', error));
  }, []);
  return [fullscreen, toggle];
}

interface TunerView {
  platform: string;
  nodeMap: ReadonlyMap<string, SceneNode>;
  blocked: boolean;
}

function createTuner(
  live: RefObject<TunerView>,
  scene: RefObject<RadioSceneHandle | null>,
  select: (key: string) => void,
  onStatus: (status: TuningStatus) => void,
): Tuner {
  return new Tuner({
    platform: () => live.current.platform,
    player: playerNow,
    play: (station) => radioPlayer().play(station),
    centerKey: () => scene.current?.getCenterKey() ?? null,
    stationOf: (key) => live.current.nodeMap.get(key)?.station ?? null,
    select,
    blocked: () => live.current.blocked,
    hidden: () => document.hidden,
    onStatus,
    now: Date.now,
  });
}

export function RadioExplorerPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { mode, region, base, closeBehavior } = useRadioSettings();
  const international = mode === 'international';
  const platform = international ? INTERNATIONAL_PLATFORM : DOMESTIC_PLATFORM;
  const scopeKey = `${mode}\u0000${region}\u0000${JSON.stringify(base)}`;

  const [chip, setChip] = useState(ALL_CHIP);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [hoveredKey, setHoveredKey] = useState<string | null>(null);
  const [extra, setExtra] = useState<RadioMusicItem | null>(null);
  const [panel, setPanel] = useState<PanelKind | null>(null);
  const [text, setText] = useState('');
  const [frozen, setFrozen] = useState<RadioMusicItem[] | null>(null);
  const [favouritesOpen, setFavouritesOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [locked, setLocked] = useState(false);
  const [tuning, setTuning] = useState<TuningStatus>('idle');
  const [contextLost, setContextLost] = useState(false);
  const [storedView, setView] = useState<SceneLayout>('globe');
  const [focusRequest, setFocusRequest] = useState<{ key: string; n: number } | null>(null);
  const [fullscreen, toggleFullscreen] = useFullscreen();
  const view: SceneLayout = international ? storedView : 'globe';

  // A new mode, region or filter set starts the page over.
  const [scope, setScope] = useState(scopeKey);
  if (scope !== scopeKey) {
    setScope(scopeKey);
    setChip(ALL_CHIP);
    setSelectedKey(null);
    setHoveredKey(null);
    setExtra(null);
    setPanel(null);
    setText('');
    setFrozen(null);
    setHistoryOpen(false);
  }

  const directory = useRadioDirectory(
    mode,
    useMemo(() => directoryFilters(base, chip), [base, chip]),
    region,
    international ? ALL_CHIP : chip,
  );
  const nodes = useMemo(
    () => buildSceneNodes(sceneStations(directory.stations, extra), international),
    [directory.stations, extra, international],
  );
  const nodeMap = useMemo(() => new Map(nodes.map((node) => [node.key, node])), [nodes]);
  const player = useAtomValue(radioPlayerAtom);
  const currentKey = player.station ? sceneNodeKey(player.station) : null;

  const selected = useMemo(() => {
    if (selectedKey !== null && (nodeMap.has(selectedKey) || selectedKey === currentKey)) return selectedKey;
    if (player.station?.platform === platform) return currentKey;
    return nodes[0]?.key ?? null;
  }, [selectedKey, nodeMap, currentKey, player.station, platform, nodes]);
  const selectedNode = selected === null ? null : (nodeMap.get(selected) ?? null);
  const selectedStation = selectedNode?.station ?? (selected === currentKey ? player.station : null);

  const search = useStationSearch({
    panel,
    text,
    mode,
    base,
    directory: useMemo(() => directoryFilters(base, chip), [base, chip]),
    domesticStations: directory.stations,
    scopeKey: `${scopeKey}\u0000${chip}\u0000${panel}`,
  });
  const navigation = panel === 'category' ? search.results : (frozen ?? directory.stations);

  const favourites = useRadioFavourites(platform);
  const history = useRadioHistory(platform);
  const favourite = useIsRadioFavourite(selectedStation);
  const chips = useMemo(() => chipsOf(mode, t), [mode, t]);

  const sceneRef = useRef<RadioSceneHandle | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const searchButton = useRef<HTMLButtonElement | null>(null);
  const lastVolume = useRef(1);

  // What the tuner reads when its timers fire: the page as it is then, not as it was.
  const live = useRef<TunerView>({ platform, nodeMap, blocked: false });
  useEffect(() => {
    live.current = { platform, nodeMap, blocked: panel !== null || favouritesOpen || historyOpen };
  });
  const tunerRef = useRef<Tuner | null>(null);
  // Made on first use, outside rendering: its timers read the page through `live`.
  const tuner = useCallback(
    () => (tunerRef.current ??= createTuner(live, sceneRef, setSelectedKey, setTuning)),
    [],
  );

  useEffect(() => {
    tuner().reset();
    sceneRef.current?.highlightGenreFamily(null);
    const current = playerNow().station;
    if (current && current.platform !== platform) radioPlayer().stop();
  }, [scopeKey, platform, tuner]);

  // Leaving the page ends the radio, as leaving a broadcast does.
  useEffect(
    () => () => {
      tuner().dispose();
      stopRadio();
    },
    [tuner],
  );

  useEffect(() => {
    if (focusRequest) sceneRef.current?.focusNode(focusRequest.key, true);
  }, [focusRequest]);
  // A domestic page that fell back to another selection shows it at once.
  useEffect(() => {
    if (!international && selected !== null && selected !== selectedKey)
      sceneRef.current?.focusNode(selected, false);
  }, [international, selected, selectedKey]);

  const focus = (key: string) => setFocusRequest((last) => ({ key, n: (last?.n ?? 0) + 1 }));

  const tuneTo = (station: RadioMusicItem) => {
    const key = sceneNodeKey(station);
    if (!nodeMap.has(key)) setExtra(station);
    setSelectedKey(key);
    focus(key);
    void tuner().start(station);
  };

  const closePanel = (refocus: boolean) => {
    if (panel === null) return;
    if (panel === 'category') setFrozen(search.results);
    setPanel(null);
    if (refocus) opener.current?.focus();
  };

  const openPanel = (kind: PanelKind, from: HTMLElement | null) => {
    tuner().cancel();
    setHistoryOpen(false);
    setFavouritesOpen(false);
    if (panel !== kind) setText('');
    opener.current = from;
    setPanel(kind);
  };

  const choose = (station: RadioMusicItem) => {
    closePanel(true);
    setHistoryOpen(false);
    setFavouritesOpen(false);
    tuneTo(station);
  };

  const step = (direction: 1 | -1) => {
    const station = neighbour(navigation, selected, direction);
    if (station) tuneTo(station);
  };

  const playPause = () => {
    if (!selectedStation) return;
    if (isCurrent(player, selectedStation) && player.state !== 'error' && player.state !== 'idle')
      radioPlayer().togglePlayPause();
    else void tuner().start(selectedStation);
  };

  const toggleFavourite = () => {
    if (selectedStation) void radioFavourites.toggleRadioFavorite(selectedStation);
  };

  const toggleLock = () => {
    tuner().setLocked(!locked);
    setLocked(!locked);
  };

  const setVolume = (value: number) => {
    if (value > 0) lastVolume.current = value;
    radioPlayer().setVolume(value);
  };
  const toggleMute = () => {
    if (player.volume > 0) {
      lastVolume.current = player.volume;
      radioPlayer().setVolume(0);
    } else radioPlayer().setVolume(lastVolume.current || 1);
  };

  const toggleDrawer = (which: 'history' | 'favourites') => {
    tuner().cancel();
    closePanel(false);
    if (which === 'history') {
      setFavouritesOpen(false);
      setHistoryOpen((open) => !open);
    } else {
      setHistoryOpen(false);
      setFavouritesOpen((open) => !open);
    }
  };

  const toggleSearch = () => {
    if (panel === 'search') closePanel(false);
    else {
      if (panel === 'category') setFrozen(search.results);
      openPanel('search', searchButton.current);
    }
  };

  const toggleView = () => {
    if (international) setView((v) => (v === 'globe' ? 'genres' : 'globe'));
  };

  const leave = () => {
    stopRadio();
    leavePage(navigate);
  };

  const onChip = (picked: Chip, button: HTMLButtonElement) => {
    if (picked.key !== chip) {
      setChip(picked.key);
      setFrozen(null);
      setExtra(null);
      setHoveredKey(null);
      if (international) {
        const family = isGenreFamily(picked.key) ? picked.key : null;
        sceneRef.current?.highlightGenreFamily(family);
        if (family && view === 'genres') sceneRef.current?.focusGenreFamily(family);
      }
    }
    if (panel === 'category' && picked.key === chip) closePanel(false);
    else openPanel('category', button);
  };

  const actions: Record<KeyAction, () => void> = {
    'close-panel': () => closePanel(true),
    'close-favourites': () => setFavouritesOpen(false),
    'close-history': () => setHistoryOpen(false),
    leave,
    search: () => panel !== 'search' && toggleSearch(),
    view: toggleView,
    favourite: toggleFavourite,
    lock: toggleLock,
    play: playPause,
    previous: () => step(-1),
    next: () => step(1),
  };
  const keys = useRef({ actions, context: { panelOpen: false, favouritesOpen, historyOpen, international } });
  useEffect(() => {
    keys.current = {
      actions,
      context: { panelOpen: panel !== null, favouritesOpen, historyOpen, international },
    };
  });
  useEffect(() => {
    // Capture: the page answers Escape before the frame's own way back sees it.
    const onKey = (event: KeyboardEvent) => {
      const action = radioKeyAction(event, keys.current.context);
      if (!action) return;
      event.preventDefault();
      keys.current.actions[action]();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const onHover = useCallback((key: string | null) => setHoveredKey(key), []);
  const onSelect = useCallback((key: string) => tuner().pick(key), [tuner]);
  const onInteractionStart = useCallback(() => tuner().interactionStart(), [tuner]);
  const onInteractionEnd = useCallback((key: string | null) => tuner().interactionEnd(key), [tuner]);
  const onContextLost = useCallback(() => setContextLost(true), []);
  const onContextRestored = useCallback(() => {
    setContextLost(false);
    sceneRef.current?.updateTheme();
  }, []);

  const activeChip = chips.find((c) => c.key === chip) ?? chips[0];
  const scopeText = chipScope(mode, chip, region, base.countryCode ?? '');
  const emptyText =
    !international && chip === 'bilingual' && text.trim() === ''
      ? t('radio.bilingual_empty')
      : t('radio.empty');
  const hovered = hoveredKey === null ? null : (nodeMap.get(hoveredKey)?.station ?? null);

  const currentTrouble = player.station && (player.state === 'buffering' || player.state === 'error');
  const lineClass = currentTrouble ? player.state : tuning;
  const lineText = currentTrouble
    ? player.state === 'error'
      ? failureText(player, t)
      : t('radio.tuning_buffering')
    : tuning === 'locked'
      ? t('radio.tuning_locked')
      : tuning === 'interacting'
        ? t('radio.tuning_browsing')
        : tuning === 'settling'
          ? t('radio.tuning_settling')
          : t(international ? 'radio.tuning_ready' : 'radio.tuning_ready_globe');

  const nothingShown = directory.stations.length === 0;
  const overlay =
    panel !== null || !nothingShown
      ? null
      : directory.status === 'error'
        ? 'error'
        : directory.status === 'done'
          ? 'empty'
          : 'loading';

  return (
    <div className={cx(B, `${B}--${mode}`, `${B}--${view}`)} data-mode={mode} data-tuning={tuning}>
      <div className={`${B}__scene`}>
        <RadioScene
          ref={sceneRef}
          nodes={nodes}
          layout={view}
          selectedKey={selected}
          playingKey={currentKey}
          isLivePlaying={player.state === 'playing'}
          onHover={onHover}
          onSelect={onSelect}
          onInteractionStart={onInteractionStart}
          onInteractionEnd={onInteractionEnd}
          onContextLost={onContextLost}
          onContextRestored={onContextRestored}
        />
      </div>

      <div className={`${B}__crosshair`} aria-hidden="true" />
      <p className={cx(`${B}__tuning`, `is-${lineClass}`)} role="status">
        {lineText}
      </p>
      {hovered && (
        <div className={`${B}__tooltip`}>
          <strong>{hovered.title}</strong>
          {hovered.artist && <span>{hovered.artist}</span>}
        </div>
      )}

      {overlay && (
        <div className={cx(`${B}__overlay`, `is-${overlay}`)} data-overlay={overlay}>
          {overlay === 'loading' && (
            <p>{t(international ? 'radio.loading_world' : 'radio.loading_domestic')}</p>
          )}
          {overlay === 'error' && (
            <>
              <p>{t('radio.load_error')}</p>
              <button type="button" className={`${B}__retry`} onClick={directory.retry}>
                {t('common.retry')}
              </button>
            </>
          )}
          {overlay === 'empty' && <p>{emptyText}</p>}
        </div>
      )}
      {contextLost && panel === null && (
        <p className={`${B}__webgl-lost`} data-overlay="webgl-lost">
          {t('radio.webgl_lost')}
        </p>
      )}

      <ExplorerTopBar
        international={international}
        view={view}
        historyCount={history.length}
        favouriteCount={favourites.length}
        historyOpen={historyOpen}
        favouritesOpen={favouritesOpen}
        searchOpen={panel === 'search'}
        fullscreen={fullscreen}
        searchButton={searchButton}
        onExit={leave}
        onSearch={toggleSearch}
        onView={toggleView}
        onHistory={() => toggleDrawer('history')}
        onFavourites={() => toggleDrawer('favourites')}
        onFullscreen={toggleFullscreen}
        onMinimise={() => windowCommand('minimize_window')}
        onMaximise={() => windowCommand('toggle_maximize')}
        onClose={() => closeMainWindow(closeBehavior)}
      />

      {panel !== null && (
        <SearchPanel
          key={`${panel}\u0000${chip}`}
          title={panel === 'category' ? [activeChip.label, scopeText].filter(Boolean).join(' · ') : null}
          text={text}
          search={search}
          player={player}
          emptyText={emptyText}
          onText={setText}
          onChoose={choose}
          onClose={() => closePanel(true)}
        />
      )}
      {historyOpen && (
        <StationDrawer
          kind="history"
          stations={history}
          player={player}
          onChoose={choose}
          onRemove={(station) =>
            void radioHistory()
              .remove(station)
              .catch(() => {})
          }
          onClear={() =>
            void radioHistory()
              .clear(platform)
              .catch(() => {})
          }
          onClose={() => setHistoryOpen(false)}
        />
      )}
      {favouritesOpen && (
        <StationDrawer
          kind="favourites"
          stations={favourites}
          player={player}
          onChoose={choose}
          onRemove={(station) => void radioFavourites.remove(station).catch(() => {})}
          onClose={() => setFavouritesOpen(false)}
        />
      )}

      {selectedStation && (
        <StationPanel
          node={selectedNode}
          station={selectedStation}
          player={player}
          international={international}
          favourite={favourite}
          locked={locked}
          onPrevious={() => step(-1)}
          onPlayPause={playPause}
          onNext={() => step(1)}
          onFavourite={toggleFavourite}
          onLock={toggleLock}
          onMute={toggleMute}
          onVolume={setVolume}
        />
      )}
      <ChipsBar chips={chips} active={chip} openChip={panel === 'category' ? chip : null} onChip={onChip} />
    </div>
  );
}
