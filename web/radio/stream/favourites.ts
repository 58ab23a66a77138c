// The two radio favourites lists, one per radio platform, newest first, without a limit.
import {
  DOMESTIC_PLATFORM,
  INTERNATIONAL_PLATFORM,
  isRadioPlatform,
  normalizeRadioMusicItem,
  type RadioMusicItem,
  type RadioPlatform,
} from '../directories';
import { StationListStore, errorName, type RadioWarn } from './list-store';

const WARNING = '[radioFavorites] 访问本机电台收藏失败';
const MISSING_RECORD = '无法读取电台收藏所需的频道信息';

export interface StationRef {
  platform: string;
  id: string | number;
}

const idOf = (item: StationRef) =>
  item.platform === INTERNATIONAL_PLATFORM ? String(item.id).toLowerCase() : String(item.id);

export interface RadioFavouritesDeps {
  /** The music sheet store's one-time hand-off of stations an older version kept in sheets. */
  migrateLegacy: () => Promise<void>;
  warn: RadioWarn;
}

export class RadioFavourites {
  private readonly lists: Record<RadioPlatform, StationListStore>;

  constructor(private readonly deps: RadioFavouritesDeps) {
    const list = (key: string, platform: RadioPlatform) =>
      new StationListStore({
        key,
        platform,
        beforeLoad: () => deps.migrateLegacy(),
        warning: WARNING,
        warn: deps.warn,
      });
    this.lists = {
      [DOMESTIC_PLATFORM]: list('domesticRadioFavorites', DOMESTIC_PLATFORM),
      [INTERNATIONAL_PLATFORM]: list('globalRadioFavorites', INTERNATIONAL_PLATFORM),
    } as Record<RadioPlatform, StationListStore>;
  }

  listOf(platform: RadioPlatform): StationListStore {
    return this.lists[platform];
  }

  load(platform: string): Promise<RadioMusicItem[]> {
    if (!isRadioPlatform(platform)) return Promise.resolve([]);
    return this.lists[platform as RadioPlatform].load();
  }

  isFavorite(item: StationRef | null | undefined): boolean {
    if (!item || !isRadioPlatform(item.platform)) return false;
    const id = idOf(item);
    return this.lists[item.platform as RadioPlatform].list.some((station) => station.id === id);
  }

  subscribe(listener: () => void): () => void {
    const offs = Object.values(this.lists).map((list) => list.subscribe(listener));
    return () => offs.forEach((off) => off());
  }

  /**
   * Removes a listed station, else adds it at the front. A caller that holds only a slim item
   * passes `getFullItem` for the record the list needs.
   */
  async toggleRadioFavorite(item: StationRef, getFullItem?: () => Promise<unknown> | unknown): Promise<void> {
    if (!isRadioPlatform(item.platform)) return;
    const list = this.lists[item.platform as RadioPlatform];
    const id = idOf(item);
    let record: RadioMusicItem | null = null;
    try {
      await list.load();
      if (!this.isFavorite(item))
        record = normalizeRadioMusicItem(item) ?? normalizeRadioMusicItem(await getFullItem?.());
    } catch (error) {
      this.deps.warn(WARNING, errorName(error));
      return;
    }
    // The list may have changed while the full record was fetched: decide on the list as it is.
    await list
      .update((stations) => {
        if (stations.some((s) => s.id === id)) return stations.filter((s) => s.id !== id);
        if (!record || record.platform !== item.platform || record.id !== id) throw new Error(MISSING_RECORD);
        return [record, ...stations];
      })
      .catch(() => {});
  }

  remove(item: StationRef): Promise<void> {
    if (!isRadioPlatform(item.platform)) return Promise.resolve();
    const id = idOf(item);
    return this.lists[item.platform as RadioPlatform].update((stations) =>
      stations.filter((s) => s.id !== id),
    );
  }
}
