export type RadioFailureReason = 'lookup' | 'unavailable' | 'timeout' | 'unreadable' | 'network';

export const RADIO_FAILURE_MESSAGE_KEYS: Record<RadioFailureReason, string> = {
  lookup: 'radio.stream_lookup_failed',
  unavailable: 'radio.stream_unavailable',
  timeout: 'radio.stream_timeout',
  unreadable: 'radio.stream_unreadable',
  network: 'radio.play_failed',
};

// When several lines fail, the first of this order that occurred is the one reported.
const REASON_ORDER: readonly RadioFailureReason[] = [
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
