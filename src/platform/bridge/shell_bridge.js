// Injected at document start into the page world of the top frame of the app's own windows. The
// host calls this function expression with the window's label. It offers the page the shell object
// and holds nothing secret: the command handler lives only in the bridge's own script world (see
// bridge_port.js), which takes calls as window messages that this very window posted.
(function installUlvoShell(label) {
  'use strict';
  if (window.top !== window || window.__ULVO_SHELL__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextCallId = 1;
  const BEFORE_QUIT_EVENT = 'app-before-quit';
  let nextListenerId = 1;

  function send(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    const id = nextCallId++;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      window.postMessage({ ulvoBridge: 'call', id, text }, '*');
    });
  }

  function invoke(name, args) {
    const payload = args === undefined ? {} : args;
    return send({ kind: 'invoke', name: String(name), args: payload }).then((reply) => {
      // The envelope arrives as JSON text, parsed here in one go: passed as objects, a large
      // answer was copied object by object on its way, holding the windows meanwhile.
      const envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (envelope && envelope.ok) return envelope.value;
      throw envelope && typeof envelope.error === 'string' ? envelope.error : String(envelope);
    });
  }

  function listen(event, callback) {
    const id = nextListenerId++;
    listeners.set(id, { event: String(event), callback });
    return Promise.resolve(() => {
      listeners.delete(id);
      return Promise.resolve();
    });
  }

  function emit(event, payload) {
    return send({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload }).then(
      () => undefined,
    );
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(String(path));
  }

  // The host delivers events as data: the event name and its payload as JSON text.
  function deliver(event, payloadJson) {
    let payload = null;
    try {
      payload = JSON.parse(payloadJson);
    } catch (error) {
      console.error('[shell] undecodable payload for ' + event, error);
      return;
    }
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.callback(payload);
      } catch (error) {
        console.error('[shell] listener of ' + event + ' failed', error);
      }
    }
  }

  // The host calls this before it closes the windows on quit or restart, and waits (a bounded
  // time) for the answer: listeners of the event may return a promise, such as a pending save.
  function beforeQuit() {
    const waiting = [];
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== BEFORE_QUIT_EVENT) continue;
      try {
        waiting.push(Promise.resolve(entry.callback(null)));
      } catch (error) {
        console.error('[shell] listener of ' + BEFORE_QUIT_EVENT + ' failed', error);
      }
    }
    return Promise.allSettled(waiting).then(() => true);
  }

  // Undecorated windows have no title bar: a press of the primary button on an element marked
  // with data-drag-region hands the window to the window manager's own move.
  function onPointerPress(event) {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.closest('[data-drag-region]')) return;
    event.preventDefault();
    // Where the press happened: the message may reach the host after the pointer has moved on.
    send({ kind: 'drag', x: Math.round(event.screenX), y: Math.round(event.screenY) }).catch(() => {});
  }
  window.addEventListener('mousedown', onPointerPress, true);

  // Frames may post to this window too; only what this window posted comes from the bridge.
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object') return;
    if (data.ulvoBridge === 'reply') {
      const resolve = pending.get(data.id);
      if (!resolve) return;
      pending.delete(data.id);
      resolve(data.envelope);
    } else if (
      data.ulvoBridge === 'event' &&
      typeof data.event === 'string' &&
      typeof data.payload === 'string'
    ) {
      deliver(data.event, data.payload);
    }
  });

  const shell = Object.freeze({ invoke, listen, emit, convertFileSrc, label });
  Object.defineProperty(window, '__ULVO_SHELL__', { value: shell, enumerable: false });
  Object.defineProperty(window, '__ulvoBeforeQuit', { value: beforeQuit, enumerable: false });
});
