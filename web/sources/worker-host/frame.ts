// Runs inside the sandboxed frame (no same-origin, so an opaque origin of its own): starts the
// source-script worker from the code the main window hands over and relays messages both ways.
// The worker never reaches this scope; what it posts is passed on only as worker data.

type FrameMessage =
  { kind: 'start'; code: string } | { kind: 'message'; data: unknown; transfer?: unknown } | { kind: 'stop' };

function buffersOf(transfer: unknown): ArrayBuffer[] {
  return Array.isArray(transfer) ? transfer.filter((item) => item instanceof ArrayBuffer) : [];
}

let worker: Worker | null = null;

function toParent(message: unknown): void {
  parent.postMessage(message, '*');
}

function start(code: string): void {
  if (worker) return;
  try {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    worker = new Worker(url, { type: 'module' });
    URL.revokeObjectURL(url);
  } catch {
    toParent({ kind: 'error' });
    return;
  }
  worker.addEventListener('message', (event: MessageEvent) =>
    toParent({ kind: 'message', data: event.data }),
  );
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    toParent({ kind: 'error' });
  });
}

addEventListener('message', (event: MessageEvent) => {
  if (event.source !== parent) return;
  const message = event.data as FrameMessage;
  if (message?.kind === 'start' && typeof message.code === 'string') start(message.code);
  else if (message?.kind === 'message') worker?.postMessage(message.data, buffersOf(message.transfer));
  else if (message?.kind === 'stop') {
    worker?.terminate();
    worker = null;
  }
});

toParent({ kind: 'ready' });
