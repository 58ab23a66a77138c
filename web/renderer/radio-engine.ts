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

// The relay remembers under a request's id whether it refused the address itself; the ids of the
// latest stream addresses are kept so that a failed line can ask.
const RELAY_IDS_KEPT = 64;
const relayIds = new Map<string, string>();
let lastRelayId = 0;

function relayIdOf(url: string): string {
  const known = relayIds.get(url);
  if (known !== undefined) return known;
  const id = `radio:${++lastRelayId}`;
  relayIds.set(url, id);
  if (relayIds.size > RELAY_IDS_KEPT) relayIds.delete(relayIds.keys().next().value as string);
  return id;
}

// The relay's mark for an address it refused without asking anyone.
const REFUSED_ADDRESS_STATUS = 0;

// Every stream request goes through the relay in public-address-only mode, so the relay refuses a
// name that resolves to this machine or the user's network.
const relay: RadioRelay = {
  isReady: () => requestForwarderClient.isReady(),
  address: (url) => {
    if (!requestForwarderClient.isReady()) return null;
    const standIn = automationStandIn(url);
    // A whole-app test's fixture on this machine stands in for a public host.
    if (standIn !== null) return requestForwarderClient.buildProxyUrl(standIn);
    return requestForwarderClient.buildProxyUrl(url, undefined, true, relayIdOf(url));
  },
  refused: async (url) => {
    const id = relayIds.get(url);
    if (id === undefined) return false;
    return (await requestForwarderClient.upstreamStatus(id)) === REFUSED_ADDRESS_STATUS;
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
