import { RequestStatus } from '@web/renderer/components';
import { userFacingError } from './user-facing-error';

export const SEARCH_TYPES = ['music', 'album', 'artist', 'sheet'] as const;
export type SearchType = (typeof SEARCH_TYPES)[number];

export interface SearchEntry {
  query: string;
  page: number;
  isEnd: boolean;
  status: RequestStatus;
  data: readonly unknown[];
  errorMessage?: string;
}

export interface SearchState {
  query: string;
  type: SearchType;
  chosen: Partial<Record<SearchType, string>>;
  entries: Readonly<Record<string, SearchEntry>>;
}

export interface SearchAnswer {
  isEnd?: boolean;
  data?: readonly unknown[];
}

export type SearchCall = (
  hash: string,
  query: string,
  page: number,
  type: SearchType,
) => Promise<SearchAnswer | null>;

type PageOutcome = 'items' | 'empty' | 'end' | 'failed' | 'dropped';

const EMPTY_ENTRY: SearchEntry = { query: '', page: 0, isEnd: false, status: RequestStatus.Idle, data: [] };
const MAX_AUTO_ADVANCE = 3;

function entryKey(type: SearchType, hash: string): string {
  return `${type}\u0000${hash}`;
}

// Search results of the main window, per search type and source, for the current query only.
export class SearchStore {
  private state: SearchState = { query: '', type: 'music', chosen: {}, entries: {} };
  private generation = 0;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): SearchState => this.state;

  entry(type: SearchType, hash: string): SearchEntry {
    return this.state.entries[entryKey(type, hash)] ?? EMPTY_ENTRY;
  }

  // A new query forgets every result and starts on the music tab.
  reset(query: string): void {
    this.update({ query, type: 'music', chosen: this.state.chosen, entries: {} });
  }

  setType(type: SearchType): void {
    this.update({ ...this.state, type });
  }

  choose(type: SearchType, hash: string): void {
    this.update({ ...this.state, chosen: { ...this.state.chosen, [type]: hash } });
  }

  async search(call: SearchCall, query: string, type: SearchType, hash: string | undefined): Promise<void> {
    if (!query.trim() || !hash) return;
    const generation = ++this.generation;
    this.setEntry(type, hash, { query, page: 1, isEnd: false, status: RequestStatus.Pending, data: [] });
    const outcome = await this.fetchPage(call, type, hash, query, 1);
    if (generation === this.generation && outcome === 'empty')
      await this.autoAdvance(call, type, hash, query);
  }

  async loadMore(call: SearchCall, type: SearchType, hash: string): Promise<void> {
    const entry = this.entry(type, hash);
    if (!entry.query || entry.isEnd || entry.status === RequestStatus.Pending) return;
    this.setEntry(type, hash, { ...entry, status: RequestStatus.Pending });
    const outcome = await this.fetchPage(call, type, hash, entry.query, entry.page + 1);
    if (outcome === 'empty') await this.autoAdvance(call, type, hash, entry.query);
  }

  // Some sources answer a page with nothing although more follows; a few more pages are tried.
  private async autoAdvance(call: SearchCall, type: SearchType, hash: string, query: string): Promise<void> {
    for (let step = 0; step < MAX_AUTO_ADVANCE; step += 1) {
      const entry = this.entry(type, hash);
      if (entry.query !== query || entry.isEnd) return;
      this.setEntry(type, hash, { ...entry, status: RequestStatus.Pending });
      const outcome = await this.fetchPage(call, type, hash, query, entry.page + 1);
      if (outcome !== 'empty') return;
    }
  }

  private async fetchPage(
    call: SearchCall,
    type: SearchType,
    hash: string,
    query: string,
    page: number,
  ): Promise<PageOutcome> {
    let answer: SearchAnswer | null;
    try {
      answer = await call(hash, query, page, type);
    } catch (error) {
      if (this.entry(type, hash).query !== query) return 'dropped';
      console.error(`[useSearch] search failed: ${hash} / ${type} / page ${page}`, error);
      this.setEntry(type, hash, {
        ...this.entry(type, hash),
        status: RequestStatus.Error,
        errorMessage: userFacingError(error),
      });
      return 'failed';
    }
    const entry = this.entry(type, hash);
    if (entry.query !== query) return 'dropped';
    const items = Array.isArray(answer?.data) ? answer.data : [];
    const isEnd = answer?.isEnd ?? true;
    this.setEntry(type, hash, {
      query,
      page,
      isEnd,
      status: RequestStatus.Done,
      data: page === 1 ? items : [...entry.data, ...items],
    });
    if (items.length > 0) return 'items';
    return isEnd ? 'end' : 'empty';
  }

  private setEntry(type: SearchType, hash: string, entry: SearchEntry): void {
    this.update({ ...this.state, entries: { ...this.state.entries, [entryKey(type, hash)]: entry } });
  }

  private update(next: SearchState): void {
    this.state = next;
    for (const listener of Array.from(this.listeners)) listener();
  }
}

// One per main window: results survive leaving the search page and coming back.
export const searchStore = new SearchStore();
