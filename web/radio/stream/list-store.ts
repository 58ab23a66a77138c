// The shape both radio list kinds share: a list atom, a load that runs once (again after a
// failure), and an update queue that applies one change at a time after the load.
import { atom, getDefaultStore, type PrimitiveAtom } from 'jotai';
import { kvStore } from '@infra/storage';
import { normalizeRadioList, type RadioMusicItem, type RadioPlatform } from '../directories';

export type RadioWarn = (message: string, name: string) => void;

export interface StationListOptions {
  key: string;
  platform: RadioPlatform;
  limit?: number;
  /** Runs before the first read (a migration); its failure fails the load. */
  beforeLoad?: () => Promise<void>;
  warning: string;
  warn: RadioWarn;
  storage?: Pick<typeof kvStore, 'get' | 'set'>;
}

export function errorName(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  return typeof name === 'string' && name !== '' ? name : '未知';
}

export class StationListStore {
  readonly atom: PrimitiveAtom<RadioMusicItem[]> = atom<RadioMusicItem[]>([]);
  private loading: Promise<RadioMusicItem[]> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly store = getDefaultStore();

  constructor(private readonly options: StationListOptions) {}

  get platform(): RadioPlatform {
    return this.options.platform;
  }

  get list(): RadioMusicItem[] {
    return this.store.get(this.atom);
  }

  subscribe(listener: () => void): () => void {
    return this.store.sub(this.atom, listener);
  }

  load(): Promise<RadioMusicItem[]> {
    this.loading ??= this.read().catch((error: unknown) => {
      this.loading = null;
      this.options.warn(this.options.warning, errorName(error));
      throw error;
    });
    return this.loading;
  }

  /** Applies one change after the load and after every earlier change; writes only a changed list. */
  update(change: (list: RadioMusicItem[]) => RadioMusicItem[]): Promise<void> {
    const run = this.queue.then(async () => {
      const current = await this.load();
      const next = change(current);
      if (sameList(current, next)) return;
      await this.storage.set(this.options.key, next);
      this.store.set(this.atom, next);
      this.loading = Promise.resolve(next);
    });
    this.queue = run.catch(() => {});
    return run.catch((error: unknown) => {
      this.options.warn(this.options.warning, errorName(error));
      throw error;
    });
  }

  private get storage() {
    return this.options.storage ?? kvStore;
  }

  private async read(): Promise<RadioMusicItem[]> {
    await this.options.beforeLoad?.();
    const stored = await this.storage.get<unknown>(this.options.key);
    const list = normalizeRadioList(stored, this.options.platform, this.options.limit);
    this.store.set(this.atom, list);
    return list;
  }
}

function sameList(a: RadioMusicItem[], b: RadioMusicItem[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}
