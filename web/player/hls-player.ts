import Hls from 'hls.js';
import { relayedHlsConfig } from './hls-relay-loader';

export interface HlsErrorData {
  type?: string;
  details?: string;
  fatal?: boolean;
  response?: { code?: unknown };
}

/** The part of an hls.js player the audio controller drives. */
export interface HlsPlayer {
  onManifestParsed(callback: () => void): void;
  onError(callback: (data: HlsErrorData) => void): void;
  attachMedia(element: HTMLMediaElement): void;
  loadSource(address: string): void;
  destroy(): void;
}

/** Either every request goes through the relay, or the headers are set on each request. */
export type HlsRequestSetup = { relay: (address: string) => string } | { headers?: Record<string, string> };

export interface HlsPlayerFactory {
  isSupported(): boolean;
  create(setup: HlsRequestSetup): HlsPlayer;
}

function configFor(setup: HlsRequestSetup): Partial<Hls['config']> {
  if ('relay' in setup) return relayedHlsConfig(Hls.DefaultConfig.loader, setup.relay);
  const headers = setup.headers;
  if (!headers) return {};
  return {
    xhrSetup: (xhr) => {
      for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    },
  };
}

export const hlsJsFactory: HlsPlayerFactory = {
  isSupported: () => Hls.isSupported(),
  create(setup) {
    const hls = new Hls(configFor(setup));
    return {
      onManifestParsed: (callback) => hls.on(Hls.Events.MANIFEST_PARSED, () => callback()),
      onError: (callback) => hls.on(Hls.Events.ERROR, (_event, data) => callback(data as HlsErrorData)),
      attachMedia: (element) => hls.attachMedia(element),
      loadSource: (address) => hls.loadSource(address),
      destroy: () => hls.destroy(),
    };
  },
};
