import { describe, expect, it } from 'vitest';
import { takeHostChannel } from './host-channel';

type Listener = (event: { data: unknown; isTrusted: boolean }) => void;

// A worker scope as the platform builds it: messaging on the scope's own prototype, listening on
// the event-target prototype below it.
function workerScope() {
  const listeners: { type: string; listener: Listener }[] = [];
  const posted: unknown[] = [];
  const eventTarget = {
    addEventListener(this: unknown, type: string, listener: Listener) {
      listeners.push({ type, listener });
    },
  };
  const scopeProto = Object.create(eventTarget) as Record<string, unknown>;
  scopeProto.postMessage = (message: unknown) => void posted.push(message);
  scopeProto.onmessage = null;
  scopeProto.MessageChannel = class {};
  const scope = Object.create(scopeProto) as Record<string, unknown>;
  const deliver = (data: unknown, isTrusted: boolean) => {
    for (const entry of listeners) if (entry.type === 'message') entry.listener({ data, isTrusted });
  };
  return { scope, eventTarget, posted, listeners, deliver };
}

describe('the runtime line to the host', () => {
  it('posts and receives for the runtime and leaves the script no way onto it', () => {
    const { scope, eventTarget, posted, listeners, deliver } = workerScope();
    const received: unknown[] = [];
    const channel = takeHostChannel(scope, (data) => received.push(data));

    for (const name of ['postMessage', 'onmessage', 'MessageChannel']) {
      expect(scope[name], name).toBeUndefined();
      expect(Object.getPrototypeOf(scope)[name], name).toBeUndefined();
      expect(() => (scope[name] = () => undefined)).toThrow(TypeError);
    }
    const add = scope.addEventListener as (...args: unknown[]) => void;
    const spy = () => undefined;
    add.call(scope, 'message', spy);
    add.call(undefined, 'messageerror', spy);
    eventTarget.addEventListener.call(scope, 'message', spy);
    const other = {};
    eventTarget.addEventListener.call(other, 'message', spy);
    add.call(scope, 'error', spy);
    expect(listeners.map((entry) => entry.type)).toEqual(['message', 'message', 'error']);
    expect(listeners.filter((entry) => entry.listener === spy)).toHaveLength(2);

    deliver({ type: 'call_method' }, true);
    deliver({ type: 'host_response', reqId: 'req_1' }, false);
    expect(received).toEqual([{ type: 'call_method' }]);
    channel.post({ type: 'heartbeat' });
    expect(posted).toEqual([{ type: 'heartbeat' }]);
  });
});
