import {
  MutationQueue,
  isRadioItem,
  isSlimMusicItem,
  musicItemKey,
  slimMusicItem,
  type MusicItem,
  type SlimMusicItem,
} from '@infra/music-sheet';
import { localJsonStore } from '@infra/storage';
import { publishQueue } from './queue-atom';
import { shuffled } from './shuffle';

const CURRENT_MUSIC_KEY = 'player.currentMusic';
// The store clamps the index: "at the end, whatever the length is when the job runs".
const AT_THE_END = Number.MAX_SAFE_INTEGER;

// The stored copy of the queue: the sheet store's play-queue operations.
export interface PlayQueueStore {
  getAll(): Promise<SlimMusicItem[]>;
  set(items: readonly MusicItem[], fromSheetId?: string | null): Promise<void>;
  add(items: readonly MusicItem[], index: number): Promise<void>;
  remove(items: readonly MusicItem[]): Promise<void>;
  clear(): Promise<void>;
}

export interface PlayQueueOptions {
  store: PlayQueueStore;
  publish?: (list: SlimMusicItem[]) => void;
  random?: () => number;
}

export interface SetQueueOptions {
  playIndex?: number;
  fromSheetId?: string | null;
}

type ItemInput = MusicItem | readonly MusicItem[];

function asList(items: ItemInput): MusicItem[] {
  return Array.isArray(items) ? [...items] : [items as MusicItem];
}

function uniqueByKey(items: readonly MusicItem[]): MusicItem[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const key = musicItemKey(item);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// The tracks the player plays from, in memory first; the stored copy follows in strict order.
export class PlayQueue {
  private slimList: SlimMusicItem[] = [];
  private readonly rawItemCache = new Map<string, MusicItem>();
  private platformIndex = new Map<string, Map<string, number>>();
  private keyToIndex = new Map<string, number>();
  private currentIndex = -1;
  private shuffleKeys: string[] = [];
  private shufflePosition = -1;
  private shuffleActive = false;
  // Set when a stored write failed: the jobs behind it were dropped, so the stored copy no longer
  // matches and the next write replaces it whole.
  private storedCopyStale = false;
  private readonly mutationQueue: MutationQueue;
  private readonly store: PlayQueueStore;
  private readonly publishList: (list: SlimMusicItem[]) => void;
  private readonly random: () => number;

  constructor(options: PlayQueueOptions) {
    this.store = options.store;
    this.publishList = options.publish ?? publishQueue;
    this.random = options.random ?? Math.random;
    this.mutationQueue = new MutationQueue((error) => {
      this.storedCopyStale = true;
      console.error('[playQueue] saving the queue failed; the next change stores it whole:', error);
    });
  }

  async setup(): Promise<void> {
    const stored = await this.store.getAll();
    const radio = stored.filter(isRadioItem);
    if (radio.length > 0) this.persist(() => this.store.remove(radio));
    this.slimList = stored.filter((item) => !isRadioItem(item));
    this.rebuild();
    const saved = localJsonStore.get<MusicItem>(CURRENT_MUSIC_KEY);
    if (saved && typeof saved === 'object' && isRadioItem(saved)) {
      localJsonStore.remove(CURRENT_MUSIC_KEY);
    } else if (saved && typeof saved === 'object') {
      this.currentIndex = this.findIndex(saved);
    }
    if (this.shuffleActive) this.regenerateShuffle();
    this.publish();
  }

  get queue(): SlimMusicItem[] {
    return this.slimList;
  }

  isEmpty(): boolean {
    return this.slimList.length === 0;
  }

  getCurrentIndex(): number {
    return this.currentIndex;
  }

  getCurrentMusic(): SlimMusicItem | null {
    return this.slimList[this.currentIndex] ?? null;
  }

  getRawItem(item: { platform: string; id: string | number }): MusicItem | null {
    return this.rawItemCache.get(musicItemKey(item)) ?? null;
  }

  findIndex(item: { platform: string; id: string | number }): number {
    return this.platformIndex.get(item.platform)?.get(String(item.id)) ?? -1;
  }

  isShuffleActive(): boolean {
    return this.shuffleActive;
  }

  // Resolves when every change made so far has reached the store (or failed).
  whenSaved(): Promise<void> {
    return this.mutationQueue.whenIdle();
  }

  setQueue(items: readonly MusicItem[], options: SetQueueOptions = {}): void {
    this.rawItemCache.clear();
    this.cache(items);
    this.slimList = items.map(slimMusicItem);
    this.rebuild();
    const { playIndex } = options;
    this.currentIndex = playIndex !== undefined && this.isValidIndex(playIndex) ? playIndex : -1;
    if (this.shuffleActive) this.regenerateShuffle();
    this.publish();
    const fromSheetId = options.fromSheetId ?? null;
    this.persist(() => this.store.set(items, fromSheetId));
  }

  addNext(input: ItemInput): void {
    const current = this.getCurrentMusic();
    const currentKey = current ? musicItemKey(current) : null;
    // Stations play on the radio page's own player, never from this queue.
    const items = uniqueByKey(asList(input)).filter(
      (item) => musicItemKey(item) !== currentKey && !isRadioItem(item),
    );
    if (items.length === 0) return;
    this.cache(items);
    const keys = new Set(items.map(musicItemKey));
    const remaining = this.slimList.filter((entry) => !keys.has(musicItemKey(entry)));
    const insertAt = (current ? remaining.indexOf(current) : -1) + 1;
    remaining.splice(insertAt, 0, ...items.map(slimMusicItem));
    this.slimList = remaining;
    this.rebuild();
    this.currentIndex = current ? this.slimList.indexOf(current) : -1;
    if (this.shuffleActive) {
      this.shuffleKeys = this.shuffleKeys.filter((key) => !keys.has(key));
      this.shufflePosition = currentKey === null ? -1 : this.shuffleKeys.indexOf(currentKey);
      this.shuffleKeys.splice(this.shufflePosition + 1, 0, ...items.map(musicItemKey));
    }
    this.publish();
    this.persist(() => this.store.add(items, insertAt));
  }

  append(input: ItemInput): void {
    const items = asList(input);
    if (items.length === 0) return;
    this.cache(items);
    this.slimList = [...this.slimList, ...items.map(slimMusicItem)];
    this.rebuild();
    if (this.shuffleActive) this.shuffleKeys.push(...items.map(musicItemKey));
    this.publish();
    this.persist(() => this.store.add(items, AT_THE_END));
  }

  remove(input: ItemInput): void {
    const items = asList(input);
    if (items.length === 0) return;
    const keys = new Set(items.map(musicItemKey));
    for (const key of keys) this.rawItemCache.delete(key);
    const current = this.getCurrentMusic();
    this.slimList = this.slimList.filter((entry) => !keys.has(musicItemKey(entry)));
    this.rebuild();
    this.currentIndex = current ? this.slimList.indexOf(current) : -1;
    if (this.shuffleActive) {
      this.shuffleKeys = this.shuffleKeys.filter((key) => !keys.has(key));
      const now = this.getCurrentMusic();
      this.shufflePosition = now ? this.shuffleKeys.indexOf(musicItemKey(now)) : -1;
    }
    this.publish();
    this.persist(() => this.store.remove(items));
  }

  /**
   * Moves the entry at `from` to `to` (the queue drawer's drag). The current track stays current;
   * the shuffled order is left as it was, so a reorder never changes what plays next in shuffle.
   */
  move(from: number, to: number): void {
    if (!this.isValidIndex(from) || !this.isValidIndex(to) || from === to) return;
    const current = this.getCurrentMusic();
    const list = [...this.slimList];
    const [moved] = list.splice(from, 1);
    list.splice(to, 0, moved);
    this.slimList = list;
    this.rebuild();
    this.currentIndex = current ? this.slimList.indexOf(current) : -1;
    this.publish();
    const whole = this.slimList.map((entry) => this.rawItemCache.get(musicItemKey(entry)) ?? entry);
    this.persist(() => this.store.set(whole, null));
  }

  clear(): void {
    this.slimList = [];
    this.rawItemCache.clear();
    this.rebuild();
    this.currentIndex = -1;
    this.shuffleKeys = [];
    this.shufflePosition = -1;
    this.publish();
    this.persist(() => this.store.clear());
  }

  setCurrentIndex(index: number): void {
    this.currentIndex = this.isValidIndex(index) ? index : -1;
    if (this.shuffleActive && this.currentIndex >= 0) {
      const position = this.shuffleKeys.indexOf(musicItemKey(this.slimList[this.currentIndex]));
      if (position >= 0) this.shufflePosition = position;
    }
  }

  // Finds the current track again after the list changed under it.
  fixCurrentIndex(item?: MusicItem | null): void {
    const target = item ?? localJsonStore.get<MusicItem>(CURRENT_MUSIC_KEY);
    if (target && typeof target === 'object') this.currentIndex = this.findIndex(target);
  }

  getNextIndex(): number {
    return this.step(1);
  }

  getPrevIndex(): number {
    return this.step(-1);
  }

  enterShuffle(): void {
    this.shuffleActive = true;
    this.regenerateShuffle();
  }

  exitShuffle(): void {
    this.shuffleActive = false;
    this.shuffleKeys = [];
    this.shufflePosition = -1;
  }

  // Both directions wrap around: the queue has no end. Without a current track, "next" is the
  // first entry and "previous" the last one.
  private step(direction: 1 | -1): number {
    const length = this.slimList.length;
    if (length === 0) return -1;
    if (this.shuffleActive && this.shuffleKeys.length > 0) {
      const n = this.shuffleKeys.length;
      const position =
        this.shufflePosition < 0 ? (direction === 1 ? 0 : n - 1) : (this.shufflePosition + direction + n) % n;
      return this.keyToIndex.get(this.shuffleKeys[position]) ?? -1;
    }
    if (this.currentIndex < 0) return direction === 1 ? 0 : length - 1;
    return (this.currentIndex + direction + length) % length;
  }

  private regenerateShuffle(): void {
    if (this.slimList.length === 0) {
      this.shuffleKeys = [];
      this.shufflePosition = -1;
      return;
    }
    const current = this.getCurrentMusic();
    const currentKey = current ? musicItemKey(current) : null;
    const others = this.slimList.map(musicItemKey).filter((key) => key !== currentKey);
    const order = shuffled(others, this.random);
    this.shuffleKeys = currentKey === null ? order : [currentKey, ...order];
    this.shufflePosition = currentKey === null ? -1 : 0;
  }

  private isValidIndex(index: number): boolean {
    return Number.isInteger(index) && index >= 0 && index < this.slimList.length;
  }

  private cache(items: readonly MusicItem[]): void {
    for (const item of items) {
      if (!isSlimMusicItem(item)) this.rawItemCache.set(musicItemKey(item), { ...item, id: String(item.id) });
    }
  }

  private rebuild(): void {
    const byPlatform = new Map<string, Map<string, number>>();
    const byKey = new Map<string, number>();
    this.slimList.forEach((entry, index) => {
      let ids = byPlatform.get(entry.platform);
      if (!ids) byPlatform.set(entry.platform, (ids = new Map()));
      ids.set(entry.id, index);
      byKey.set(musicItemKey(entry), index);
    });
    this.platformIndex = byPlatform;
    this.keyToIndex = byKey;
  }

  private publish(): void {
    this.publishList(this.slimList);
  }

  // After a failed write the store gets the whole list as it is now, in place of this change.
  private persist(job: () => Promise<void>): void {
    if (this.storedCopyStale) {
      this.storedCopyStale = false;
      const whole = this.slimList.map((entry) => this.rawItemCache.get(musicItemKey(entry)) ?? entry);
      this.mutationQueue.enqueue(() => this.store.set(whole, null));
      return;
    }
    this.mutationQueue.enqueue(job);
  }
}
