import { useCallback, useEffect, useRef, useState } from 'react';
import { RequestStatus } from '@web/renderer/components';
import { userFacingError } from '../user-facing-error';

export interface PagedAnswer<H, T> {
  header?: H;
  items: readonly T[];
  isEnd: boolean;
}

export interface PagedState<H, T> {
  header: H | null;
  items: readonly T[];
  page: number;
  isEnd: boolean;
  status: RequestStatus;
  /** The failure in the source's own words, when it has words meant for the user. */
  errorMessage?: string;
}

export interface PagedLoader<H, T> extends PagedState<H, T> {
  loadMore: () => void;
  retry: () => void;
}

const initial = { header: null, items: [], page: 0, isEnd: false, status: RequestStatus.Idle };

// Pages through one item's answers. `identity` names what is shown: when it changes everything is
// reset and page 1 loads; an answer that arrives for an earlier identity is dropped, so a slow
// answer of a page left behind never lands on the page now shown. Within one identity a load
// never starts while another runs.
export function usePagedLoader<H, T>(
  identity: string | null,
  load: ((page: number) => Promise<PagedAnswer<H, T>>) | null,
): PagedLoader<H, T> {
  const [state, setState] = useState<PagedState<H, T>>(initial);
  const current = useRef<{ identity: string | null; loading: boolean; state: PagedState<H, T> }>({
    identity: null,
    loading: false,
    state: initial,
  });
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });

  const apply = useCallback((next: PagedState<H, T>) => {
    current.current.state = next;
    setState(next);
  }, []);

  const loadPage = useCallback(
    async (page: number) => {
      const run = loadRef.current;
      const owner = current.current.identity;
      if (!run || owner === null || current.current.loading) return;
      current.current.loading = true;
      apply({ ...current.current.state, status: RequestStatus.Pending });
      try {
        const answer = await run(page);
        if (current.current.identity !== owner) return;
        const before = current.current.state;
        apply({
          header:
            answer.header === undefined
              ? before.header
              : ({ ...(before.header ?? {}), ...answer.header } as H),
          items: page <= 1 ? answer.items : [...before.items, ...answer.items],
          page,
          isEnd: answer.isEnd,
          status: RequestStatus.Done,
          errorMessage: undefined,
        });
      } catch (error) {
        if (current.current.identity !== owner) return;
        console.error('[browse] load failed:', error);
        apply({
          ...current.current.state,
          status: RequestStatus.Error,
          errorMessage: userFacingError(error),
        });
      } finally {
        if (current.current.identity === owner) current.current.loading = false;
      }
    },
    [apply],
  );

  useEffect(() => {
    current.current = { identity, loading: false, state: initial };
    // Showing another item starts over from its first page.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setState(initial);
    if (identity !== null) void loadPage(1);
  }, [identity, loadPage]);

  const loadMore = useCallback(() => {
    const { state: now } = current.current;
    if (now.isEnd || current.current.loading) return;
    void loadPage(now.page + 1);
  }, [loadPage]);

  const retry = useCallback(() => {
    const { state: now } = current.current;
    void loadPage(now.items.length === 0 && now.page <= 1 ? 1 : now.page + 1);
  }, [loadPage]);

  return { ...state, loadMore, retry };
}
