export type RadioFailureReason =
  | 'lookup'
  | 'unavailable'
  | 'timeout'
  | 'unreadable'
  | 'network'
  // The relay refused the address: it leads to this machine or the local network.
  | 'private-address';

export const RADIO_FAILURE_MESSAGE_KEYS: Record<RadioFailureReason, string> = {
  lookup: 'radio.stream_lookup_failed',
  unavailable: 'radio.stream_unavailable',
  timeout: 'radio.stream_timeout',
  unreadable: 'radio.stream_unreadable',
  network: 'radio.play_failed',
  'private-address': 'radio.stream_private_address',
};

// The relay's answer when a station's address leads to this machine or the local network.
const REFUSED_ADDRESS_TEXT = 'target url is not a public HTTP(S) address';

/** Whether a relay answer is its refusal of a private address rather than the station's own. */
export function isRefusedAddress(status: number, body: string): boolean {
  return status === 403 && body.trim() === REFUSED_ADDRESS_TEXT;
}

// When several lines fail, the first of this order that occurred is the one reported.
// A refused address comes first: no retry or other network can make it play.
const REASON_ORDER: readonly RadioFailureReason[] = [
  'private-address',
  'timeout',
  'unavailable',
  'unreadable',
  'network',
  'lookup',
];

export class RadioStreamError extends Error {
  constructor(
    readonly reason: RadioFailureReason,
    readonly status?: number,
  ) {
    super(reason);
    this.name = 'RadioStreamError';
  }
}

export function worstReason(reasons: Iterable<RadioFailureReason>): RadioFailureReason {
  const seen = new Set(reasons);
  return REASON_ORDER.find((reason) => seen.has(reason)) ?? 'lookup';
}

/** Inside a race any foreign error is unreadable. */
export function lineReason(error: unknown): RadioFailureReason {
  return error instanceof RadioStreamError ? error.reason : 'unreadable';
}

/** For a whole session a foreign error is a time-out or a failed look-up. */
export function sessionReason(error: unknown): RadioFailureReason {
  if (error instanceof RadioStreamError) return error.reason;
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'TimeoutError' ? 'timeout' : 'lookup';
}
