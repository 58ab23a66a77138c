import type Hls from 'hls.js';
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

/** Settings beyond the request set-up, for players of live streams. */
export interface HlsLiveSettings {
  enableWorker?: boolean;
  liveSyncDurationCount?: number;
}

export interface HlsPlayerFactory {
  isSupported(): boolean;
  create(setup: HlsRequestSetup, settings?: HlsLiveSettings): HlsPlayer;
}

type HlsClass = typeof Hls;

function configFor(HlsJs: HlsClass, setup: HlsRequestSetup): Partial<Hls['config']> {
  if ('relay' in setup) return relayedHlsConfig(HlsJs.DefaultConfig.loader, setup.relay);
  const headers = setup.headers;
  if (!headers) return {};
  return {
    xhrSetup: (xhr) => {
      for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    },
  };
}

// hls.js is most of the main window's script; it loads the first time a stream needs it, so the
// window's first frame does not wait for it.
let library: Promise<HlsClass> | null = null;
const loadHls = () => (library ??= import('hls.js').then((module) => module.default));

/** The same test hls.js makes: media source extensions that take MP4 video or audio. */
function mediaSourceUsable(): boolean {
  const source = (self as { ManagedMediaSource?: typeof MediaSource }).ManagedMediaSource ?? self.MediaSource;
  if (!source || typeof source.isTypeSupported !== 'function') return false;
  const buffer = self.SourceBuffer;
  if (
    buffer &&
    (typeof buffer.prototype.appendBuffer !== 'function' || typeof buffer.prototype.remove !== 'function')
  )
    return false;
  return (
    ['avc1.42E01E,mp4a.40.2', 'av01.0.01M.08', 'vp09.00.50.08'].some((codecs) =>
      source.isTypeSupported(`video/mp4;codecs="${codecs}"`),
    ) || ['mp4a.40.2', 'fLaC'].some((codecs) => source.isTypeSupported(`audio/mp4;codecs="${codecs}"`))
  );
}

export const hlsJsFactory: HlsPlayerFactory = {
  isSupported: mediaSourceUsable,
  create(setup, settings = {}) {
    // Calls made before the library has arrived wait for it, in order; after destroy() none runs.
    type Action = (hls: Hls, HlsJs: HlsClass) => void;
    let player: Hls | null = null;
    let playerClass: HlsClass | null = null;
    let destroyed = false;
    const pending: Action[] = [];
    const errorCallbacks: Array<(data: HlsErrorData) => void> = [];
    const run = (action: Action) =>
      player && playerClass ? action(player, playerClass) : void pending.push(action);
    loadHls().then(
      (HlsJs) => {
        if (destroyed) return;
        player = new HlsJs({ ...configFor(HlsJs, setup), ...settings });
        playerClass = HlsJs;
        for (const action of pending.splice(0)) action(player, HlsJs);
      },
      () => {
        if (destroyed) return;
        for (const callback of errorCallbacks)
          callback({ type: 'otherError', details: 'hls-load-failed', fatal: true });
      },
    );
    return {
      onManifestParsed: (callback) =>
        run((hls, HlsJs) => hls.on(HlsJs.Events.MANIFEST_PARSED, () => callback())),
      onError: (callback) => {
        errorCallbacks.push(callback);
        run((hls, HlsJs) => hls.on(HlsJs.Events.ERROR, (_event, data) => callback(data as HlsErrorData)));
      },
      attachMedia: (element) => run((hls) => hls.attachMedia(element)),
      loadSource: (address) => run((hls) => hls.loadSource(address)),
      destroy: () => {
        destroyed = true;
        player?.destroy();
        player = null;
      },
    };
  },
};
