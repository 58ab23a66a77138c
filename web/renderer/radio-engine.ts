// The radio's own stream player, created the first time a station is played. It pauses the
// music player when a station starts; the music player never plays a station itself.
import { getDefaultStore } from 'jotai';
import { PlayerState, hlsJsFactory, playerStateAtom } from '@web/player';
import {
  RadioHistory,
  RadioPlayer,
  automationStandIn,
  invalidateStationStreams,
  resolveStationStreams,
  type RadioRelay,
} from '@web/radio';
import { rendererLogger, requestForwarderClient } from './clients';
import { mainPlayer } from './playback-engine';

let player: RadioPlayer | null = null;
let history: RadioHistory | null = null;

// Every stream request goes through the relay in public-address-only mode, so the relay refuses a
// name that resolves to this machine or the user's network.
const relay: RadioRelay = {
  isReady: () => requestForwarderClient.isReady(),
  address: (url) => {
    if (!requestForwarderClient.isReady()) return null;
    const standIn = automationStandIn(url);
    // A whole-app test's fixture on this machine stands in for a public host.
    if (standIn !== null) return requestForwarderClient.buildProxyUrl(standIn);
    return requestForwarderClient.buildProxyUrl(url, undefined, true);
  },
};

export function radioHistory(): RadioHistory {
  history ??= new RadioHistory((message, name) => rendererLogger.warn(message, name));
  return history;
}

export function radioPlayer(): RadioPlayer {
  if (player) return player;
  void requestForwarderClient.setup();
  const store = getDefaultStore();
  player = new RadioPlayer({
    resolve: (station, signal) => resolveStationStreams(station, signal),
    invalidate: (station) => invalidateStationStreams(station),
    relay,
    hls: hlsJsFactory,
    music: {
      isPlaying: () => store.get(playerStateAtom) === PlayerState.Playing,
      pause: () => mainPlayer().pause(),
    },
    history: radioHistory(),
  });
  return player;
}
