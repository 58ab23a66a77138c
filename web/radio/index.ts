// Internet radio: the directories, the station record and the radio's own stream player.
export { automationStandIn } from './automation-hosts';
export { countryDisplayName, languageDisplayName } from './display-names';
export {
  DOMESTIC_CATEGORY_IDS,
  DOMESTIC_PLATFORM,
  DOMESTIC_REGIONS,
  INTERNATIONAL_PLATFORM,
  RADIO_BITRATE_FILTERS,
  catalogueStations,
  domesticCategoryId,
  filterDomesticStations,
  invalidateStationStreams,
  isPlatformStreamAddress,
  isPublicHttpUrl,
  isRadioMusicItem,
  isRadioPlatform,
  loadDomesticChunk,
  loadInternationalDirectory,
  mergeDomesticStations,
  normalizeCountryCode,
  normalizeDomesticRegion,
  normalizeRadioList,
  normalizeRadioMode,
  normalizeRadioMusicItem,
  radioBitrateFilter,
  regionQueriesService,
  resolveStationStreams,
} from './directories';
export type {
  DirectoryPage,
  DomesticCategory,
  RadioBitrateFilter,
  RadioBitrateKey,
  RadioMode,
  RadioMusicItem,
  RadioPlatform,
  RadioStationDetails,
  StreamLine,
} from './directories';
export {
  HISTORY_LIMIT,
  RADIO_FAILURE_MESSAGE_KEYS,
  RadioFavourites,
  RadioHistory,
  RadioPlayer,
  StationListStore,
  radioPlayerAtom,
} from './stream';
export type {
  RadioFailureReason,
  RadioPlaybackState,
  RadioPlayerDeps,
  RadioPlayerSnapshot,
  RadioRelay,
  RadioWarn,
} from './stream';
