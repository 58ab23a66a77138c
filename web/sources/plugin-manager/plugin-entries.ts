// The installed delegates in the order they were registered, and how a caller finds one.
import type { DelegateRecord, UpdateNotice } from '../worker';
import type { BuiltinPlugin, PluginDelegate, PluginMetaMap } from './types';

/** What the manager needs of a script's worker host. */
export interface ScriptHost {
  initialize(code: string): Promise<DelegateRecord[]>;
  callMethod(
    platform: string,
    method: string,
    args: unknown[],
    timeoutMs?: number,
    signal?: AbortSignal,
  ): Promise<unknown>;
  takeUpdateAlert(): UpdateNotice | null;
  terminate(): void;
  /** Set when the host switched the script off for not answering; `revive` starts it again. */
  readonly isSwitchedOff?: boolean;
  revive?(): void;
}

export interface PluginEntry {
  hash: string;
  sourceHash: string;
  host?: ScriptHost;
  instance?: BuiltinPlugin;
  delegate: PluginDelegate;
  filePath: string;
  /** The header name without version: what makes a newer text the same script. */
  identity: string;
}

export class PluginEntries {
  private map = new Map<string, PluginEntry>();
  // Where each entry belongs in the list: scripts found at start-up keep the folder's order even
  // when a later one announces first; anything added afterwards goes to the end.
  private readonly ranks = new Map<string, number>();
  private nextRank = 0;

  constructor(
    private readonly meta: () => PluginMetaMap,
    private readonly activeHash: () => string,
  ) {}

  get size(): number {
    return this.map.size;
  }

  get(hash: string): PluginEntry | undefined {
    return this.map.get(hash);
  }

  has(hash: string): boolean {
    return this.map.has(hash);
  }

  /** Places at the end, or at a rank taken earlier with `reserveRanks`. */
  set(entry: PluginEntry, rank = this.nextRank++): void {
    const last = Math.max(-Infinity, ...this.ranks.values());
    this.map.set(entry.hash, entry);
    this.ranks.set(entry.hash, rank);
    if (rank < last) this.sortByRank();
  }

  /** The first of `count` consecutive ranks held for entries that arrive later. */
  reserveRanks(count: number): number {
    const first = this.nextRank;
    this.nextRank += count;
    return first;
  }

  delete(hash: string): void {
    this.map.delete(hash);
    this.ranks.delete(hash);
  }

  private sortByRank(): void {
    const rank = (hash: string) => this.ranks.get(hash) ?? 0;
    // Stable: the sources of one script keep the order the script announced them in.
    this.map = new Map([...this.map].sort(([a], [b]) => rank(a) - rank(b)));
  }

  all(): PluginEntry[] {
    return [...this.map.values()];
  }

  delegates(): PluginDelegate[] {
    return this.all().map((entry) => entry.delegate);
  }

  hasScript(sourceHash: string): boolean {
    return this.all().some((entry) => entry.sourceHash === sourceHash);
  }

  /** The installed scripts' delegates, without the built-in source. */
  scripts(): PluginEntry[] {
    return this.all().filter((entry) => !entry.instance);
  }

  ofScript(sourceHash: string): PluginEntry[] {
    return this.all().filter((entry) => entry.sourceHash === sourceHash);
  }

  isEnabled(hash: string): boolean {
    return this.meta()[hash]?.enabled !== false;
  }

  implementsMethod(entry: PluginEntry, method: string): boolean {
    if (entry.instance) return typeof entry.instance[method] === 'function';
    return entry.delegate.supportedMethod.includes(method);
  }

  /** The active script's delegate for the platform, else an enabled one, else any. */
  findByPlatform(platform: string): PluginDelegate | undefined {
    const all = this.all().filter(
      (entry) => entry.delegate.platform === platform || entry.delegate.lxSourceKey === platform,
    );
    const active = this.activeHash();
    return (
      all.find((entry) => active && entry.sourceHash === active) ??
      all.find((entry) => this.isEnabled(entry.hash)) ??
      all[0]
    )?.delegate;
  }

  /** The enabled delegates that search the given type, as matching lists them. */
  listSearchPlugins(type: string): { platform: string }[] {
    return this.all()
      .filter(
        (entry) =>
          this.isEnabled(entry.hash) &&
          this.implementsMethod(entry, 'search') &&
          (entry.delegate.supportedSearchType ?? []).includes(type),
      )
      .map((entry) => ({ platform: entry.delegate.platform }));
  }
}
