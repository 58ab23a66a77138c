// Back and forward without the Navigation API (the web view has none): the router numbers its
// history entries, so the position of the current entry and the furthest one still reachable
// tell whether each direction is open.

export type NavAction = 'PUSH' | 'POP' | 'REPLACE';

export interface NavFlags {
  canGoBack: boolean;
  canGoForward: boolean;
  /** The index of the furthest entry still ahead of or at the current one. */
  furthest: number;
}

export function nextNavFlags(furthest: number, action: NavAction, index: number): NavFlags {
  // A new entry drops every entry that was ahead of the old one.
  const reach = action === 'PUSH' ? index : Math.max(furthest, index);
  return { canGoBack: index > 0, canGoForward: index < reach, furthest: reach };
}

/** The router keeps its entry index in the history state. */
export function currentHistoryIndex(state: unknown = window.history.state): number | null {
  const index = (state as { idx?: unknown } | null)?.idx;
  return typeof index === 'number' ? index : null;
}
