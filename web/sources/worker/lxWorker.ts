// The source-script worker. It starts from a blob inside a sandboxed frame, so it runs with an
// opaque origin: the app's storage, cookies and bridge are out of its reach.
import { builtinAdapters } from './builtin-adapters';
import { monotonicNow } from './call-scope';
import { platformAdapterTable } from './platform-adapters';
import { takeHostChannel } from './host-channel';
import { pinGlobal } from './pin-global';
import { createScriptFetch, createScriptXhr, type ScriptNetwork } from './network-shims';
import { LxWorkerRuntime } from './runtime';

// Every opaque origin shares one Cache Storage that outlives restarts; no script may see it. A
// nested worker would bring it back, so scripts get no worker constructors either.
function closeSharedState(scope: Record<string, unknown>): void {
  for (const name of ['caches', 'Worker', 'SharedWorker']) pinGlobal(scope, name);
}

// Scripts get fetch and XMLHttpRequest that go through the host like lx.request: the worker's
// policy allows no direct connection, the host holds scripts to public addresses unless the user
// allows more, and its requests never carry the web view's cookies (the app's logins among them).
// Socket kinds that cannot go through the host are left out.
function replaceNetwork(scope: Record<string, unknown>, network: ScriptNetwork): void {
  const replacements: Record<string, unknown> = {
    fetch: createScriptFetch(network),
    XMLHttpRequest: createScriptXhr(network),
    WebSocket: undefined,
    EventSource: undefined,
    WebTransport: undefined,
  };
  for (const [name, value] of Object.entries(replacements)) pinGlobal(scope, name, value);
}

closeSharedState(globalThis as unknown as Record<string, unknown>);

Object.assign(builtinAdapters, platformAdapterTable());

// The host ends a worker that stops reporting in: a script stuck in a loop never lets this run.
// A worker busy with a row of large answers may not get to its timer for a long time either, so
// every message it takes from the host is a turn to report in too.
const HEARTBEAT_MS = 1000;
let lastBeat = -Infinity;
function beat(): void {
  lastBeat = monotonicNow();
  channel.post({ type: 'heartbeat' });
}

let runtime: LxWorkerRuntime | null = null;
const channel = takeHostChannel(globalThis as unknown as Record<string, unknown>, (data) => {
  if (monotonicNow() - lastBeat >= HEARTBEAT_MS) beat();
  runtime?.handle(data);
});
runtime = new LxWorkerRuntime((message) => channel.post(message));
replaceNetwork(globalThis as unknown as Record<string, unknown>, runtime.network);
setInterval(beat, HEARTBEAT_MS);
