import { useState } from 'react';
import type { SongColumnId } from '@web/renderer/components/lists';
import { useAppConfig } from '@web/renderer/clients';

const DEFAULT_HIDDEN: readonly SongColumnId[] = ['duration'];

/** The columns the user hides in every song list, plus those a page leaves out. */
export function useHiddenColumns(...extra: SongColumnId[]): SongColumnId[] {
  const [configured] = useAppConfig<SongColumnId[]>('normal.musicListHideColumns');
  const base = Array.isArray(configured) ? configured : DEFAULT_HIDDEN;
  return [...new Set([...base, ...extra])];
}

const EMPTY: ReadonlySet<string> = new Set();

/** A list's selection that starts empty again whenever `resetKey` (its inputs) changes. */
export function useListSelection(resetKey: string): [ReadonlySet<string>, (ids: Set<string>) => void] {
  const [state, setState] = useState<{ key: string; ids: ReadonlySet<string> }>({
    key: resetKey,
    ids: EMPTY,
  });
  const ids = state.key === resetKey ? state.ids : EMPTY;
  return [ids, (next) => setState({ key: resetKey, ids: next })];
}
