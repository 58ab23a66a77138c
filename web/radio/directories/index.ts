export {
  DOMESTIC_PLATFORM,
  INTERNATIONAL_PLATFORM,
  isRadioMusicItem,
  isRadioPlatform,
  normalizeRadioList,
  normalizeRadioMusicItem,
} from './station-record';
export type { RadioMusicItem, RadioPlatform, RadioStationDetails, StreamLine } from './station-record';
export {
  RADIO_BITRATE_FILTERS,
  normalizeCountryCode,
  normalizeRadioMode,
  radioBitrateFilter,
} from './radio-config';
export type { RadioBitrateFilter, RadioBitrateKey, RadioMode } from './radio-config';
export { isPublicHttpUrl } from './public-url';
export {
  DOMESTIC_CATEGORY_IDS,
  DOMESTIC_REGIONS,
  catalogueStations,
  domesticCategoryId,
  filterDomesticStations,
  isPlatformStreamAddress,
  mergeDomesticStations,
  normalizeDomesticRegion,
  regionQueriesService,
} from './domestic-catalogue';
export type { DomesticCategory } from './domestic-catalogue';
export {
  invalidateStationStreams,
  loadDomesticChunk,
  loadInternationalDirectory,
  resolveStationStreams,
} from './dispatcher';
export type { DirectoryPage } from './directory-cache';
