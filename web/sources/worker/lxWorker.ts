// The source-script worker. It starts from a blob inside a sandboxed frame, so it runs with an
// opaque origin: the app's storage, cookies and bridge are out of its reach.
import { builtinAdapters } from './builtin-adapters';
import { platformAdapterTable } from './platform-adapters';
import { takeHostChannel } from './host-channel';
import { LxWorkerRuntime } from './runtime';

// Every opaque origin shares one Cache Storage that outlives restarts; no script may see it. A
// nested worker would bring it back, so scripts get no worker constructors either.
function closeSharedState(scope: Record<string, unknown>): void {
  for (const name of ['caches', 'Worker', 'SharedWorker']) {
    let proto: object | null = scope;
    while (proto) {
      if (Object.hasOwn(proto, name)) {
        try {
          delete (proto as Record<string, unknown>)[name];
        } catch {
          // non-configurable: shadowed below
        }
      }
      proto = Object.getPrototypeOf(proto) as object | null;
    }
    if (name in scope)
      Object.defineProperty(scope, name, { value: undefined, configurable: false, writable: false });
  }
}

// The web view's cookie jar is the app's, logins of the outside service included; a request from
// the sandbox would carry them to their site. Scripts get requests without credentials, and no
// socket kinds that always send cookies.
function closeCredentials(scope: Record<string, unknown>): void {
  const nativeFetch = scope.fetch as typeof fetch | undefined;
  if (nativeFetch) {
    const withoutCredentials = (input: RequestInfo | URL, init?: RequestInit) =>
      nativeFetch(new Request(input, { ...init, credentials: 'omit' }));
    Object.defineProperty(scope, 'fetch', {
      value: withoutCredentials,
      writable: false,
      configurable: false,
    });
  }
  const xhr = (scope.XMLHttpRequest as { prototype?: object } | undefined)?.prototype;
  if (xhr) {
    Object.defineProperty(xhr, 'withCredentials', {
      get: () => false,
      set: () => undefined,
      configurable: false,
    });
  }
  for (const name of ['WebSocket', 'EventSource', 'WebTransport']) {
    if (name in scope)
      Object.defineProperty(scope, name, { value: undefined, writable: false, configurable: false });
  }
}

closeSharedState(globalThis as unknown as Record<string, unknown>);
closeCredentials(globalThis as unknown as Record<string, unknown>);

Object.assign(builtinAdapters, platformAdapterTable());

let runtime: LxWorkerRuntime | null = null;
const channel = takeHostChannel(globalThis as unknown as Record<string, unknown>, (data) =>
  runtime?.handle(data),
);
runtime = new LxWorkerRuntime((message) => channel.post(message));

// The host ends a worker that stops reporting in: a script stuck in a loop never lets this run.
const HEARTBEAT_MS = 1000;
setInterval(() => channel.post({ type: 'heartbeat' }), HEARTBEAT_MS);
