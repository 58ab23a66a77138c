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

export interface NavButtons {
  canGoBack: boolean;
  canGoForward: boolean;
}

const CLOSED: NavButtons = { canGoBack: false, canGoForward: false };

interface HistoryRouter {
  readonly state: { historyAction: NavAction };
  subscribe(listener: (state: { historyAction: NavAction }) => void): () => void;
}

/**
 * Follows every navigation the router commits. React renders a navigation in a transition, and a
 * later one (a quick click on back) can replace it before it is ever drawn; a page's effect would
 * then never see the entry that was pushed, and forward would stay shut although there is an entry
 * ahead. The router tells its subscribers of each one, drawn or not.
 */
export class NavHistory {
  private furthest = 0;
  private buttons: NavButtons = CLOSED;
  private readonly listeners = new Set<() => void>();

  follow(router: HistoryRouter, target: Window = window): () => void {
    const record = (action: NavAction) => this.record(action, currentHistoryIndex(target.history.state));
    record(router.state.historyAction);
    return router.subscribe((state) => record(state.historyAction));
  }

  record(action: NavAction, index: number | null): void {
    let next = CLOSED;
    if (index !== null) {
      const flags = nextNavFlags(this.furthest, action, index);
      this.furthest = flags.furthest;
      next = { canGoBack: flags.canGoBack, canGoForward: flags.canGoForward };
    }
    if (next.canGoBack === this.buttons.canGoBack && next.canGoForward === this.buttons.canGoForward) return;
    this.buttons = next;
    for (const listener of this.listeners) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): NavButtons => this.buttons;
}

/** The main window's history, fed by its router. */
export const navHistory = new NavHistory();
