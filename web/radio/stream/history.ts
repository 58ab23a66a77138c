// The two listening histories, newest first, 200 stations each. An older version kept one list
// ("radioHistory"); the first access splits it once.
import { kvStore } from '@infra/storage';
import {
  DOMESTIC_PLATFORM,
  INTERNATIONAL_PLATFORM,
  normalizeRadioList,
  normalizeRadioMusicItem,
  type RadioMusicItem,
  type RadioPlatform,
} from '../directories';
import { StationListStore, type RadioWarn } from './list-store';

const WARNING = '[radioHistory] 访问本机收听历史失败';
const LEGACY_KEY = 'radioHistory';
export const HISTORY_LIMIT = 200;
const KEYS = {
  'radio-domestic': 'domesticRadioHistory',
  'radio-browser': 'globalRadioHistory',
} satisfies Record<RadioPlatform, string>;

type Storage = Pick<typeof kvStore, 'get' | 'set' | 'setMany'>;

export class RadioHistory {
  private readonly lists: Record<RadioPlatform, StationListStore>;
  private migration: Promise<void> | null = null;

  constructor(
    warn: RadioWarn,
    private readonly storage: Storage = kvStore,
  ) {
    const list = (platform: RadioPlatform) =>
      new StationListStore({
        key: KEYS[platform],
        platform,
        limit: HISTORY_LIMIT,
        beforeLoad: () => this.migrate(),
        warning: WARNING,
        warn,
        storage,
      });
    this.lists = {
      [DOMESTIC_PLATFORM]: list(DOMESTIC_PLATFORM),
      [INTERNATIONAL_PLATFORM]: list(INTERNATIONAL_PLATFORM),
    } as Record<RadioPlatform, StationListStore>;
  }

  listOf(platform: RadioPlatform): StationListStore {
    return this.lists[platform];
  }

  record(station: RadioMusicItem): Promise<void> {
    const record = normalizeRadioMusicItem(station);
    if (!record) return Promise.resolve();
    return this.lists[record.platform].update((list) =>
      [record, ...list.filter((s) => s.id !== record.id)].slice(0, HISTORY_LIMIT),
    );
  }

  remove(station: { platform: RadioPlatform; id: string }): Promise<void> {
    return this.lists[station.platform].update((list) => list.filter((s) => s.id !== station.id));
  }

  clear(platform: RadioPlatform): Promise<void> {
    return this.lists[platform].update(() => []);
  }

  private migrate(): Promise<void> {
    this.migration ??= this.split().catch((error: unknown) => {
      this.migration = null;
      throw error;
    });
    return this.migration;
  }

  private async split(): Promise<void> {
    const legacy = await this.storage.get<unknown>(LEGACY_KEY);
    if (legacy === undefined) return;
    const entries: Array<[string, RadioMusicItem[]]> = [];
    for (const platform of [DOMESTIC_PLATFORM, INTERNATIONAL_PLATFORM]) {
      if ((await this.storage.get<unknown>(KEYS[platform])) !== undefined) continue;
      entries.push([KEYS[platform], normalizeRadioList(legacy, platform, HISTORY_LIMIT)]);
    }
    await this.storage.setMany(entries, [LEGACY_KEY]);
  }
}
