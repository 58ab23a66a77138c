// The order of an own sheet after dropping the moved rows onto the row at `targetIndex`.
export function reorderAfterDrop<T>(
  list: readonly T[],
  movedIndices: readonly number[],
  targetIndex: number,
): T[] {
  const moved = [...new Set(movedIndices)].filter((i) => i >= 0 && i < list.length).sort((a, b) => a - b);
  if (moved.length === 0 || targetIndex < 0 || targetIndex >= list.length) return [...list];
  const target = list[targetIndex];
  const rest = [...list];
  const taken: T[] = [];
  for (let i = moved.length - 1; i >= 0; i -= 1) taken.unshift(...rest.splice(moved[i], 1));
  if (moved.includes(targetIndex)) {
    rest.splice(Math.min(targetIndex, rest.length), 0, ...taken);
    return rest;
  }
  const at = rest.indexOf(target);
  const allAfter = moved.every((i) => i > targetIndex);
  rest.splice(allAfter ? at : at + 1, 0, ...taken);
  return rest;
}
