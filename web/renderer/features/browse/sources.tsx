import { createContext, useContext, type ReactNode } from 'react';

// The part of a source delegate and of its settings that the browse pages read.
export interface BrowseDelegate {
  hash: string;
  platform: string;
  sourceHash?: string;
  lxSourceKey?: string;
  supportedMethod?: readonly string[];
  supportedSearchType?: readonly string[];
}

export interface BrowseDelegateMeta {
  enabled?: boolean;
  order?: number;
}

export interface PluginCall {
  hash?: string;
  platform?: string;
  method: string;
  args: unknown[];
}

// The plugin client as the pages see it: its state, and the single door to a source.
export interface BrowseSources {
  plugins: readonly BrowseDelegate[];
  meta: Readonly<Record<string, BrowseDelegateMeta | undefined>>;
  activeSourceHash: string | null;
  callPluginMethod: <T>(call: PluginCall) => Promise<T>;
}

const none: BrowseSources = {
  plugins: [],
  meta: {},
  activeSourceHash: null,
  callPluginMethod: () => Promise.reject(new Error('no source is installed')),
};

const BrowseSourcesContext = createContext<BrowseSources>(none);

export function BrowseSourcesProvider({ value, children }: { value: BrowseSources; children: ReactNode }) {
  return <BrowseSourcesContext.Provider value={value}>{children}</BrowseSourcesContext.Provider>;
}

export function useBrowseSources(): BrowseSources {
  return useContext(BrowseSourcesContext);
}
