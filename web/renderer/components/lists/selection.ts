// Row selection as the song table keeps it: the selected ids plus the anchor a shift-click extends from.
export interface SelectionState {
  ids: ReadonlySet<string>;
  anchor: number | null;
}

export interface ClickModifiers {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export function rowRange(ids: readonly string[], from: number, to: number): string[] {
  const start = Math.min(from, to);
  const end = Math.max(from, to);
  return ids.slice(start, end + 1);
}

export function selectionAfterClick(
  state: SelectionState,
  ids: readonly string[],
  index: number,
  modifiers: ClickModifiers,
): SelectionState {
  const id = ids[index];
  const toggle = modifiers.ctrlKey || modifiers.metaKey;
  if (modifiers.shiftKey && state.anchor !== null && state.anchor < ids.length) {
    const range = rowRange(ids, state.anchor, index);
    const next = toggle ? new Set([...state.ids, ...range]) : new Set(range);
    return { ids: next, anchor: state.anchor };
  }
  if (toggle) {
    const next = new Set(state.ids);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { ids: next, anchor: index };
  }
  return { ids: new Set([id]), anchor: index };
}

// A right-click or drag on a row outside the selection acts on that row alone.
export function selectionForRow(
  state: SelectionState,
  ids: readonly string[],
  index: number,
): SelectionState {
  const id = ids[index];
  if (state.ids.has(id)) return state;
  return { ids: new Set([id]), anchor: index };
}

export function selectedInOrder<T extends { id: string | number }>(
  data: readonly T[],
  ids: ReadonlySet<string>,
): T[] {
  return data.filter((item) => ids.has(String(item.id)));
}
