// The worker's line to its host belongs to the runtime alone. A script that could post on it would
// answer calls, announce sources or ask for requests in the runtime's name; one that could listen
// would read every call and answer meant for the runtime. So the runtime takes the line first and
// then removes every way to it from the scope the script runs in.

import { pinGlobal } from './pin-global';

export interface HostChannel {
  post(message: unknown): void;
}

type Scope = Record<string, unknown>;

const HIDDEN = [
  'postMessage',
  'onmessage',
  'onmessageerror',
  'MessageChannel',
  'MessagePort',
  'BroadcastChannel',
];
const MESSAGE_EVENTS = new Set(['message', 'messageerror']);

type Listen = (this: unknown, type: unknown, ...rest: unknown[]) => unknown;

/**
 * Event listeners stay usable on every other target (requests, abort signals), but the scope's own
 * message events are not handed to anyone after the runtime subscribed.
 */
function closeMessageListening(scope: Scope): void {
  let holder: object | null = scope;
  while (holder) {
    const own = Object.getOwnPropertyDescriptor(holder, 'addEventListener');
    if (own && typeof own.value === 'function') {
      const native = own.value as Listen;
      const guarded = function (this: unknown, type: unknown, ...rest: unknown[]) {
        const target = this ?? scope;
        if (target === scope && MESSAGE_EVENTS.has(String(type))) return undefined;
        return native.call(target, type, ...rest);
      };
      Object.defineProperty(holder, 'addEventListener', {
        value: guarded,
        writable: false,
        configurable: false,
        enumerable: own.enumerable,
      });
    }
    holder = Object.getPrototypeOf(holder) as object | null;
  }
}

/**
 * Subscribes `receive` to the host's messages and returns the only handle that can post to it.
 * Messages the script makes up and dispatches itself are not trusted events and are dropped.
 */
export function takeHostChannel(scope: Scope, receive: (data: unknown) => void): HostChannel {
  const nativePost = scope.postMessage as (message: unknown) => void;
  const nativeListen = scope.addEventListener as Listen;
  const post = (message: unknown) => nativePost.call(scope, message);
  nativeListen.call(scope, 'message', (event: MessageEvent) => {
    if (event.isTrusted) receive(event.data);
  });
  for (const name of HIDDEN) pinGlobal(scope, name);
  closeMessageListening(scope);
  return { post };
}
