// One card per installed script: its announced sources grouped, with what switching, ordering and
// the badges need. The built-in local source is no script and has no card.
import {
  LOCAL_PLATFORM,
  platformDisplayName,
  type PluginDelegate,
  type PluginMeta,
  type PluginMetaMap,
} from '@web/sources/plugin-manager';

export const DEFAULT_GROUP_NAME = '自定义音源';
const NO_ORDER = 999999;

export interface SourceGroup {
  key: string;
  name: string;
  version?: string;
  author?: string;
  description?: string;
  delegates: PluginDelegate[];
  platformKeys: string[];
  platformNames: string[];
  supportedMethods: string[];
  srcUrl?: string;
  enabled: boolean;
  isActive: boolean;
  order: number;
  /** Where the script was installed from, as the card tells same-named scripts apart. */
  installOrigin?: string;
  /** The file's name or the address the script was installed from. */
  installedFrom?: string;
  /** The install day, as the user reads it ("2026-12-16"). */
  installedOn?: string;
  /** Why the app switched the script off by itself, while it is off. */
  disabledReason?: string;
}

export interface MetaChange {
  hash: string;
  meta: Partial<PluginMeta>;
}

export function delegateDisplayName(delegate: Pick<PluginDelegate, 'platform' | 'lxSourceKey'>): string {
  return platformDisplayName(delegate.platform, delegate.lxSourceKey);
}

function groupKey(delegate: PluginDelegate): string {
  return delegate.sourceHash || delegate.hash.split(':')[0] || delegate.hash;
}

const isEnabled = (delegate: PluginDelegate, meta: PluginMetaMap) => meta[delegate.hash]?.enabled !== false;

const twoDigits = (value: number) => String(value).padStart(2, '0');

// The stored facts are read as the types they must be: the meta file is the user's to edit.
function installFacts(meta: PluginMeta | undefined): Pick<SourceGroup, 'installedFrom' | 'installedOn'> {
  const facts: Pick<SourceGroup, 'installedFrom' | 'installedOn'> = {};
  const from = meta?.installedFrom;
  if (typeof from === 'string' && from.trim()) facts.installedFrom = from.trim();
  const at = meta?.installedAt;
  if (typeof at === 'number' && Number.isFinite(at) && at > 0) {
    const day = new Date(at);
    if (!Number.isNaN(day.getTime()))
      facts.installedOn = `${day.getFullYear()}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())}`;
  }
  return facts;
}

/** What tells a script from another of the same name: where it came from and when. */
export function installDistinction(group: Pick<SourceGroup, 'installedFrom' | 'installedOn'>): string {
  return [group.installedFrom, group.installedOn].filter(Boolean).join(' · ');
}

export function buildSourceGroups(
  delegates: readonly PluginDelegate[],
  meta: PluginMetaMap,
  activeHash: string,
): SourceGroup[] {
  const byKey = new Map<string, PluginDelegate[]>();
  for (const delegate of delegates) {
    if (delegate.hash === LOCAL_PLATFORM) continue;
    const key = groupKey(delegate);
    byKey.set(key, [...(byKey.get(key) ?? []), delegate]);
  }
  const groups = [...byKey].map(([key, members]): SourceGroup => {
    const [first] = members;
    const enabled = members.some((delegate) => isEnabled(delegate, meta));
    const orders = members
      .map((delegate) => meta[delegate.hash]?.order)
      .filter((order): order is number => typeof order === 'number' && Number.isFinite(order));
    return {
      key,
      name: first.sourceName || DEFAULT_GROUP_NAME,
      version: first.version,
      author: first.author,
      description: first.description,
      delegates: members,
      platformKeys: members.map((delegate) => delegate.platform),
      platformNames: members.map(delegateDisplayName),
      supportedMethods: [...new Set(members.flatMap((delegate) => delegate.supportedMethod))],
      srcUrl: members.find((delegate) => delegate.srcUrl)?.srcUrl,
      enabled,
      isActive: enabled && activeHash !== '' && first.sourceHash === activeHash,
      order: orders.length > 0 ? Math.min(...orders) : NO_ORDER,
      installOrigin: meta[first.hash]?.installOrigin,
      ...installFacts(meta[first.hash]),
      disabledReason: enabled
        ? undefined
        : members.map((delegate) => meta[delegate.hash]?.disabledReason).find(Boolean),
    };
  });
  return groups
    .map((group, index) => ({ group, index }))
    .sort(
      (a, b) =>
        Number(b.group.isActive) - Number(a.group.isActive) ||
        a.group.order - b.group.order ||
        a.index - b.index,
    )
    .map(({ group }) => group);
}

export interface SwitchPlan {
  activeHash: string;
  changes: MetaChange[];
}

/**
 * Switching a script on makes it the only one in use; switching it off turns off its sources and,
 * when it was the active script, leaves none active.
 */
export function planSwitch(
  groups: readonly SourceGroup[],
  target: SourceGroup,
  on: boolean,
  activeHash: string,
): SwitchPlan {
  if (on) {
    return {
      activeHash: target.key,
      changes: groups.flatMap((group) =>
        group.delegates.map((delegate) => ({
          hash: delegate.hash,
          meta: { enabled: group.key === target.key },
        })),
      ),
    };
  }
  return {
    activeHash: activeHash === target.key ? '' : activeHash,
    changes: target.delegates.map((delegate) => ({ hash: delegate.hash, meta: { enabled: false } })),
  };
}

/** The groups in their new order: every source of the group at position i gets order i × 10. */
export function planOrder(groups: readonly SourceGroup[]): MetaChange[] {
  return groups.flatMap((group, position) =>
    group.delegates.map((delegate) => ({ hash: delegate.hash, meta: { order: position * 10 } })),
  );
}

/** Moves the group at `from` to `to`, the others keeping their relative order. */
export function moveGroup<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/**
 * The groups as the page shows them after a drop of the group at `from` onto the one at `to`, and
 * where the dropped group lands; null when it keeps its place. The active script stays first
 * whatever is dropped on it, so a drop onto it can land after it, or nowhere new at all.
 */
export function dropOutcome(
  groups: readonly SourceGroup[],
  from: number,
  to: number,
): { order: SourceGroup[]; landed: number } | null {
  if (from < 0 || to < 0 || from === to) return null;
  const moved = moveGroup(groups, from, to);
  const order = [...moved.filter((group) => group.isActive), ...moved.filter((group) => !group.isActive)];
  const landed = order.indexOf(groups[from]);
  return landed === from ? null : { order, landed };
}
