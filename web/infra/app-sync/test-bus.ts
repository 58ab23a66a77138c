import type { SyncChannel } from './messages';

interface Registration {
  event: string;
  callback: (payload: unknown) => void;
}

// Several windows on one event channel: every window receives every event, its own included,
// registrations complete asynchronously and payloads arrive as copies, as through the shell.
export function createTestBus() {
  let registrations: Registration[] = [];
  const sent: { event: string; payload: unknown }[] = [];

  function channel(label: string): SyncChannel {
    return {
      label,
      async listen<T>(event: string, callback: (payload: T) => void) {
        await Promise.resolve();
        const registration: Registration = { event, callback: callback as (payload: unknown) => void };
        registrations.push(registration);
        return async () => {
          registrations = registrations.filter((entry) => entry !== registration);
        };
      },
      async emit(event: string, payload: unknown) {
        sent.push({ event, payload });
        for (const registration of registrations.filter((entry) => entry.event === event)) {
          queueMicrotask(() => registration.callback(JSON.parse(JSON.stringify(payload))));
        }
      },
    };
  }

  const sentOf = (event: string) =>
    sent.filter((entry) => entry.event === event).map((entry) => entry.payload);
  return { channel, sentOf };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
