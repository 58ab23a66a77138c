// Injected at document start into the bridge's own script world, top frame only, of the app's own
// windows. Only this world has the command handler: the page's world and every frame, sandboxed or
// same-origin, have none. Calls arrive as window messages; one that this window did not post
// itself (a frame's) is ignored. The page cannot reach this world's objects or prototypes, so
// nothing it defines sees what passes here.
(function installUlvoPort() {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ulvo;
  if (window.top !== window || !handler) return;
  const post = handler.postMessage.bind(handler);
  const ENVELOPE_MARK = 'ulvo-envelope:';
  const reply = (id, envelope) => window.postMessage({ ulvoBridge: 'reply', id, envelope }, '*');

  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || data.ulvoBridge !== 'call' || typeof data.text !== 'string') return;
    const id = data.id;
    post(data.text).then(
      (envelope) => reply(id, envelope),
      (error) => {
        // The host answers every call through the error message, carrying the envelope's JSON
        // text behind a mark (see webkit_compat.hpp): a real failure of the handler has no mark.
        const text = String(error && error.message ? error.message : error);
        if (text.startsWith(ENVELOPE_MARK)) reply(id, text.slice(ENVELOPE_MARK.length));
        else reply(id, { ok: false, error: text });
      },
    );
  });

  // The host calls this in this world only; the payload stays JSON text until the page parses it.
  Object.defineProperty(window, '__ulvoDeliver', {
    value: (event, payload) => window.postMessage({ ulvoBridge: 'event', event, payload }, '*'),
    enumerable: false,
  });
})();
