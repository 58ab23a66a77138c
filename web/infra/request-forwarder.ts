import { invoke, listen, type Unlisten } from './bridge';

export type PortListener = (port: number | null) => void;

function asPort(value: unknown): number | null {
  return typeof value === 'number' ? value : null;
}

// The loopback relay's address parts as the host reports them. Every failure reads as "no relay",
// so that playback falls back to its other routes.
export function createRequestForwarder() {
  return {
    getPort: async (): Promise<number | null> => {
      try {
        return asPort(await invoke<unknown>('forwarder_get_port'));
      } catch {
        return null;
      }
    },
    // Every relay address carries this per-run token; the relay refuses requests without it.
    getToken: async (): Promise<string | null> => {
      try {
        const token = await invoke<unknown>('forwarder_get_token');
        return typeof token === 'string' && token !== '' ? token : null;
      } catch {
        return null;
      }
    },
    // What the upstream last answered for a relayed stream (by its diagnostic id); null when the
    // relay served no such stream or forgot it.
    getUpstreamStatus: async (diagnosticId: string): Promise<number | null> => {
      try {
        const status = await invoke<unknown>('forwarder_get_upstream_status', { diagnosticId });
        return typeof status === 'number' ? status : null;
      } catch {
        return null;
      }
    },
    onPortChanged: (callback: PortListener): (() => void) => {
      let stopped = false;
      let remove: Unlisten | null = null;
      void listen<unknown>('forwarder-port-changed', (payload) => {
        if (!stopped) callback(asPort(payload));
      }).then((unlisten) => {
        if (stopped) void unlisten();
        else remove = unlisten;
      });
      return () => {
        stopped = true;
        if (remove) void remove();
      };
    },
  };
}

export type RequestForwarder = ReturnType<typeof createRequestForwarder>;
export const REQUEST_FORWARDER_KEY = '@infra/request-forwarder' as const;
