// The built-in adapters by LX source key. The worker builds one set per worker around its own
// HTTP path and attaches to each delegate exactly the methods its key has here.
import type { AdapterHttp } from './http';
import { createKugouAdapter } from './kugou';
import { createKuwoAdapter } from './kuwo';
import { createMiguAdapter } from './migu';
import { createNeteaseAdapter } from './netease';
import { createQqAdapter } from './qq';
import { createSodaAdapter, createSodaSession, type SodaSession } from './soda';
import { SODA_CLIENT } from './soda-hosts';
import type { PlatformAdapter, SearchType } from './types';

export const BUILTIN_SOURCE_KEYS = ['tx', 'kg', 'wy', 'kw', 'mg', 'qs', 'qishui'] as const;
export type BuiltinSourceKey = (typeof BUILTIN_SOURCE_KEYS)[number];

export type BuiltinAdapters = Readonly<Record<BuiltinSourceKey, PlatformAdapter>>;

/** State that outlives one call: a worker makes it once and hands it to every adapter set. */
export interface BuiltinAdapterState {
  soda: SodaSession;
}

export function createBuiltinAdapterState(): BuiltinAdapterState {
  return { soda: createSodaSession() };
}

/**
 * One set of adapters around an HTTP path. Sets are cheap, so a worker may make one per call
 * with that call's HTTP path; the state keeps what must survive between calls.
 */
export function createBuiltinAdapters(
  http: AdapterHttp,
  state: BuiltinAdapterState = createBuiltinAdapterState(),
): BuiltinAdapters {
  // Both Soda Music keys share one search session: its token and paging cursors.
  const soda = createSodaAdapter(http, SODA_CLIENT, state.soda);
  return {
    tx: createQqAdapter(http),
    kg: createKugouAdapter(http),
    wy: createNeteaseAdapter(http),
    kw: createKuwoAdapter(http),
    mg: createMiguAdapter(http),
    qs: soda,
    qishui: soda,
  };
}

export function builtinAdapterFor(adapters: BuiltinAdapters, key: string): PlatformAdapter | undefined {
  return Object.hasOwn(adapters, key) ? adapters[key as BuiltinSourceKey] : undefined;
}

/** The search types a key serves, in the order the delegate announces them. */
export function builtinSearchTypes(adapter: PlatformAdapter | undefined): SearchType[] {
  return adapter ? (Object.keys(adapter.search) as SearchType[]) : [];
}
