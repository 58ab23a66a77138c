// The built-in adapters by LX source key. The worker makes them around its own HTTP path and
// attaches to each delegate exactly the methods its key has here.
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

/** State that outlives one call: a worker makes it once and hands it to every adapter it makes. */
export interface BuiltinAdapterState {
  /** Both Soda Music keys share one search session: its token and paging cursors. */
  soda: SodaSession;
}

export function createBuiltinAdapterState(): BuiltinAdapterState {
  return { soda: createSodaSession() };
}

type AdapterFactory = (http: AdapterHttp, state: BuiltinAdapterState) => PlatformAdapter;

const FACTORIES: Readonly<Record<BuiltinSourceKey, AdapterFactory>> = {
  tx: (http) => createQqAdapter(http),
  kg: (http) => createKugouAdapter(http),
  wy: (http) => createNeteaseAdapter(http),
  kw: (http) => createKuwoAdapter(http),
  mg: (http) => createMiguAdapter(http),
  qs: (http, state) => createSodaAdapter(http, SODA_CLIENT, state.soda),
  qishui: (http, state) => createSodaAdapter(http, SODA_CLIENT, state.soda),
};

/**
 * One key's adapter around an HTTP path. Adapters are cheap, so a worker may make one per call
 * with that call's HTTP path; the state keeps what must survive between calls.
 */
export function createBuiltinAdapter(
  key: BuiltinSourceKey,
  http: AdapterHttp,
  state: BuiltinAdapterState = createBuiltinAdapterState(),
): PlatformAdapter {
  return FACTORIES[key](http, state);
}

export function createBuiltinAdapters(
  http: AdapterHttp,
  state: BuiltinAdapterState = createBuiltinAdapterState(),
): BuiltinAdapters {
  const entries = BUILTIN_SOURCE_KEYS.map((key) => [key, createBuiltinAdapter(key, http, state)] as const);
  return Object.fromEntries(entries) as Record<BuiltinSourceKey, PlatformAdapter>;
}

export function isBuiltinSourceKey(key: string): key is BuiltinSourceKey {
  return Object.hasOwn(FACTORIES, key);
}

export function builtinAdapterFor(adapters: BuiltinAdapters, key: string): PlatformAdapter | undefined {
  return isBuiltinSourceKey(key) ? adapters[key] : undefined;
}

/** The search types a key serves, in the order the delegate announces them. */
export function builtinSearchTypes(adapter: PlatformAdapter | undefined): SearchType[] {
  return adapter ? (Object.keys(adapter.search) as SearchType[]) : [];
}
