// Injected at document start into the top frame of the app's own windows. The host calls this
// function expression with the per-run message key and the window's label. It offers the page the
// shell object; the key stays in this closure so that nothing but this object can post to the host.
(function installUlvoShell(key, label) {
  'use strict';
  if (window.top !== window || window.__ULVO_SHELL__) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ulvo;
  if (!port) return;
  const post = port.postMessage.bind(port);
  const listeners = new Map();
  const BEFORE_QUIT_EVENT = 'app-before-quit';
  let nextListenerId = 1;

  function send(message) {
    message.key = key;
    return post(JSON.stringify(message));
  }

  function invoke(name, args) {
    const payload = args === undefined ? {} : args;
    return send({ kind: 'invoke', name: String(name), args: payload }).then((reply) => {
      // The host answers with the envelope as JSON text.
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
    const pending = [];
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== BEFORE_QUIT_EVENT) continue;
      try {
        pending.push(Promise.resolve(entry.callback(null)));
      } catch (error) {
        console.error('[shell] listener of ' + BEFORE_QUIT_EVENT + ' failed', error);
      }
    }
    return Promise.allSettled(pending).then(() => true);
  }

  const shell = Object.freeze({ invoke, listen, emit, convertFileSrc, label });
  Object.defineProperty(window, '__ULVO_SHELL__', { value: shell, enumerable: false });
  Object.defineProperty(window, '__ulvoDeliver', { value: deliver, enumerable: false });
  Object.defineProperty(window, '__ulvoBeforeQuit', { value: beforeQuit, enumerable: false });
});
