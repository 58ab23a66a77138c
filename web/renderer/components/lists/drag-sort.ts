export interface DragSortResult {
  movedIndices: number[];
  targetIndex: number;
}

// What a drop means: the whole selection moves when the dragged row belongs to it, else that row alone.
// Dropping on the dragged row itself or outside any row means nothing.
export function dragSortResult(
  ids: readonly string[],
  selected: ReadonlySet<string>,
  activeId: string,
  overId: string | null,
): DragSortResult | null {
  if (overId === null || overId === activeId) return null;
  const targetIndex = ids.indexOf(overId);
  const activeIndex = ids.indexOf(activeId);
  if (targetIndex < 0 || activeIndex < 0) return null;
  const movedIndices = selected.has(activeId)
    ? ids.flatMap((id, index) => (selected.has(id) ? [index] : []))
    : [activeIndex];
  return { movedIndices, targetIndex };
}

// Where the drop mark sits on the hovered row: below when the dragged row comes from above it.
export function dropMarkSide(activeIndex: number, overIndex: number): 'above' | 'below' {
  return activeIndex < overIndex ? 'below' : 'above';
}
