import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useAtomValue } from 'jotai';
import { activeSourceHashAtom, pluginClient, pluginListAtom, pluginMetaAtom } from '@web/renderer/clients';

// The part of a source delegate and of its settings that the browse pages read.
export interface BrowseDelegate {
  hash: string;
  platform: string;
  sourceHash?: string;
  lxSourceKey?: string;
  /** The name of the script the delegate belongs to. */
  sourceName?: string;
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

const BrowseSourcesContext = createContext<BrowseSources | null>(null);

// A page under no provider sees the main window's plugin client; tests provide their own sources.
export function BrowseSourcesProvider({ value, children }: { value: BrowseSources; children: ReactNode }) {
  return <BrowseSourcesContext.Provider value={value}>{children}</BrowseSourcesContext.Provider>;
}

function usePluginClientSources(): BrowseSources {
  const plugins = useAtomValue(pluginListAtom);
  const meta = useAtomValue(pluginMetaAtom);
  const active = useAtomValue(activeSourceHashAtom);
  return useMemo(
    () => ({
      plugins,
      meta,
      activeSourceHash: active || null,
      callPluginMethod: <T,>(call: PluginCall) => pluginClient.callPluginMethod(call) as Promise<T>,
    }),
    [plugins, meta, active],
  );
}

export function useBrowseSources(): BrowseSources {
  const fromClient = usePluginClientSources();
  return useContext(BrowseSourcesContext) ?? fromClient;
}
