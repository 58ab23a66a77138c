import { platformDisplayName } from '@web/sources/plugin-manager';
import type { BrowseDelegate, BrowseDelegateMeta } from './sources';

type MetaMap = Readonly<Record<string, BrowseDelegateMeta | undefined>>;

function isEnabled(delegate: BrowseDelegate, meta: MetaMap): boolean {
  return meta[delegate.hash]?.enabled !== false;
}

// By the user's order; delegates without one go last, ties keep list order.
export function sortByOrder(list: readonly BrowseDelegate[], meta: MetaMap): BrowseDelegate[] {
  const order = (delegate: BrowseDelegate) => meta[delegate.hash]?.order ?? Number.POSITIVE_INFINITY;
  return list
    .map((delegate, index) => ({ delegate, index }))
    .sort((a, b) => order(a.delegate) - order(b.delegate) || a.index - b.index)
    .map(({ delegate }) => delegate);
}

export function supporting(list: readonly BrowseDelegate[], meta: MetaMap, method: string): BrowseDelegate[] {
  return sortByOrder(
    list.filter((delegate) => isEnabled(delegate, meta) && delegate.supportedMethod?.includes(method)),
    meta,
  );
}

export function catalogueKey(delegate: BrowseDelegate): string {
  const raw = delegate.lxSourceKey || delegate.platform || delegate.hash;
  return raw.trim().toLowerCase().replace(/\s+/g, '');
}

// Two scripts that serve the same catalogue show it once: the first in order, unless a later one
// belongs to the active script, which then takes the first one's place.
export function onePerCatalogue(
  list: readonly BrowseDelegate[],
  meta: MetaMap,
  method: string,
  activeSourceHash: string | null,
): BrowseDelegate[] {
  const result: BrowseDelegate[] = [];
  const slot = new Map<string, number>();
  const isActive = (delegate: BrowseDelegate) =>
    !!activeSourceHash && delegate.sourceHash === activeSourceHash;
  for (const delegate of supporting(list, meta, method)) {
    const key = catalogueKey(delegate);
    const at = slot.get(key);
    if (at === undefined) {
      slot.set(key, result.length);
      result.push(delegate);
    } else if (isActive(delegate) && !isActive(result[at])) {
      result[at] = delegate;
    }
  }
  return result;
}

export function searchableByType(
  list: readonly BrowseDelegate[],
  meta: MetaMap,
  type: string,
): BrowseDelegate[] {
  return supporting(list, meta, 'search').filter(
    (delegate) =>
      !delegate.supportedSearchType ||
      delegate.supportedSearchType.length === 0 ||
      delegate.supportedSearchType.includes(type),
  );
}

/**
 * The labels of the delegates' chips: the catalogue's name, with the script's name in front where
 * two scripts offer the same catalogue, so that the user can tell their chips apart.
 */
export function delegateLabels(list: readonly BrowseDelegate[]): Map<string, string> {
  const catalogue = (delegate: BrowseDelegate) =>
    platformDisplayName(delegate.platform, delegate.lxSourceKey);
  const offering = new Map<string, number>();
  for (const delegate of list)
    offering.set(catalogue(delegate), (offering.get(catalogue(delegate)) ?? 0) + 1);
  return new Map(
    list.map((delegate) => {
      const name = catalogue(delegate);
      const script = delegate.sourceName?.trim();
      return [delegate.hash, (offering.get(name) ?? 0) > 1 && script ? `${script} · ${name}` : name];
    }),
  );
}
