// A worker channel through a sandboxed frame: the frame document comes from the app's scheme with
// a policy of its own (eval allowed, no app storage), and without allow-same-origin it runs under
// an opaque origin, as does the worker it starts from a blob.
import { LX_WORKER_URL, type HostToWorker } from '../worker';
import type { WorkerChannel } from './channel';

const FRAME_PATH = '/lxWorkerFrame.html';

let workerCode: Promise<string> | null = null;

// The main window reads the worker's code from its own origin; the sandbox then needs no way
// back to the app's files beyond its own frame.
function loadWorkerCode(): Promise<string> {
  workerCode ??= fetch(LX_WORKER_URL)
    .then((response) => {
      if (!response.ok) throw new Error(`worker asset: ${response.status}`);
      return response.text();
    })
    .catch((error: unknown) => {
      // the next worker tries again rather than inheriting one failed read
      workerCode = null;
      throw error;
    });
  return workerCode;
}

export function createSandboxedChannel(): WorkerChannel {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.display = 'none';
  frame.dataset.lxWorker = '';
  const messageListeners: ((data: unknown) => void)[] = [];
  const errorListeners: (() => void)[] = [];
  const queued: { message: HostToWorker; transfer: ArrayBuffer[] }[] = [];
  let ready = false;
  let ended = false;

  const toFrame = (message: unknown, transfer: ArrayBuffer[] = []) =>
    frame.contentWindow?.postMessage(message, '*', transfer);
  // Buffers move on through the frame to the worker: a large body is never copied on the way.
  const toWorker = (data: HostToWorker, transfer: ArrayBuffer[]) =>
    toFrame({ kind: 'message', data, transfer }, transfer);
  const fail = () => {
    if (!ended) for (const listener of errorListeners) listener();
  };
  const onWindowMessage = (event: MessageEvent) => {
    if (ended || event.source === null || event.source !== frame.contentWindow) return;
    const message = event.data as { kind?: unknown; data?: unknown } | null;
    if (message?.kind === 'ready' && !ready) {
      loadWorkerCode().then(
        (code) => {
          if (ended) return;
          toFrame({ kind: 'start', code });
          ready = true;
          for (const item of queued.splice(0)) toWorker(item.message, item.transfer);
        },
        () => fail(),
      );
    } else if (message?.kind === 'message') {
      for (const listener of messageListeners) listener(message.data);
    } else if (message?.kind === 'error') {
      fail();
    }
  };
  window.addEventListener('message', onWindowMessage);
  frame.addEventListener('error', () => fail());
  frame.src = new URL(FRAME_PATH, location.origin).toString();
  (document.body ?? document.documentElement).appendChild(frame);

  return {
    post(message, transfer = []) {
      if (ended) throw new Error('worker ended');
      // Copied now so that a message the worker could never receive fails its caller at once.
      if (!ready) queued.push(structuredClone({ message, transfer }, { transfer }));
      else toWorker(message, transfer);
    },
    onMessage: (listener) => messageListeners.push(listener),
    onError: (listener) => errorListeners.push(listener),
    terminate() {
      if (ended) return;
      ended = true;
      toFrame({ kind: 'stop' });
      window.removeEventListener('message', onWindowMessage);
      frame.remove();
    },
  };
}
