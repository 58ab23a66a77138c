// The built-in adapters by LX source key. The worker builds one set per worker around its own
// HTTP path and attaches to each delegate exactly the methods its key has here.
import type { AdapterHttp } from './http';
import { createKugouAdapter } from './kugou';
import { createKuwoAdapter } from './kuwo';
import { createMiguAdapter } from './migu';
import { createNeteaseAdapter } from './netease';
import { createQqAdapter } from './qq';
import { createSodaAdapter } from './soda';
import type { PlatformAdapter, SearchType } from './types';

export const BUILTIN_SOURCE_KEYS = ['tx', 'kg', 'wy', 'kw', 'mg', 'qs', 'qishui'] as const;
export type BuiltinSourceKey = (typeof BUILTIN_SOURCE_KEYS)[number];

export type BuiltinAdapters = Readonly<Record<BuiltinSourceKey, PlatformAdapter>>;

export function createBuiltinAdapters(http: AdapterHttp): BuiltinAdapters {
  // Both Soda Music keys share one search module, so they share its token and paging state.
  const soda = createSodaAdapter(http);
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
