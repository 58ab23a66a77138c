import { localJsonStore } from '@infra/storage';

const SEARCH_HISTORY_KEY = 'search.history';
export const DEFAULT_MAX_HISTORY = 30;

/** Newest first; a missing or unreadable list reads as empty. */
export function readSearchHistory(): string[] {
  const stored = localJsonStore.get<unknown>(SEARCH_HISTORY_KEY);
  return Array.isArray(stored) ? stored.filter((entry): entry is string => typeof entry === 'string') : [];
}

/** Puts the trimmed text first, drops an older equal entry and keeps at most `limit` entries. */
export function addSearchHistory(text: string, limit: unknown): string[] {
  const entry = text.trim();
  const history = readSearchHistory();
  if (!entry) return history;
  const max = typeof limit === 'number' && Number.isFinite(limit) ? limit : DEFAULT_MAX_HISTORY;
  const next = [entry, ...history.filter((old) => old !== entry)].slice(0, Math.max(0, max));
  localJsonStore.set(SEARCH_HISTORY_KEY, next);
  return next;
}

export function clearSearchHistory(): void {
  localJsonStore.remove(SEARCH_HISTORY_KEY);
}
