import { comparablePath } from '@infra/storage';

export type FolderConflict =
  { kind: 'duplicate' } | { kind: 'inside'; parent: string } | { kind: 'contains'; child: string };

// A trailing separator so that "/Music" does not count as holding "/Music2".
function asPrefix(path: string): string {
  const comparable = comparablePath(path);
  return comparable.endsWith('/') ? comparable : `${comparable}/`;
}

/** Why a chosen folder may not join the listed ones, or null when it may. */
export function folderConflict(path: string, listed: readonly string[]): FolderConflict | null {
  const candidate = asPrefix(path);
  const existing = listed.map((folder) => ({ folder, prefix: asPrefix(folder) }));
  if (existing.some(({ prefix }) => prefix === candidate)) return { kind: 'duplicate' };
  const parent = existing.find(({ prefix }) => candidate.startsWith(prefix));
  if (parent) return { kind: 'inside', parent: parent.folder };
  const child = existing.find(({ prefix }) => prefix.startsWith(candidate));
  if (child) return { kind: 'contains', child: child.folder };
  return null;
}
