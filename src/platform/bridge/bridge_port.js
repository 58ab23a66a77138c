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
  const reply = (id, envelope) => window.postMessage({ ulvoBridge: 'reply', id, envelope }, '*');

  const failure = (error) => ({ ok: false, error: String(error && error.message ? error.message : error) });

  // Each part is copied once more when its request is made: parts of a few megabytes keep that
  // copy short, so the page never stalls for long on a large document.
  const PART_BYTES = 4 << 20;

  // The ticket never leaves this world: the page hands over the call and gets the reply.
  async function callWithBody(name, argsText, body) {
    const ticket = await post(JSON.stringify({ kind: 'ticket' }));
    if (!ticket || !ticket.ok || typeof ticket.value !== 'string') return ticket;
    const address = 'ulvo://localhost/__invoke/' + encodeURIComponent(name);
    for (let at = 0; ; at += PART_BYTES) {
      const last = at + PART_BYTES >= body.length;
      const headers = { 'X-Ulvo-Ticket': ticket.value, 'X-Ulvo-Part': last ? 'last' : 'more' };
      if (last) headers['X-Ulvo-Args'] = encodeURIComponent(argsText);
      // A Blob body would be simpler, but WebKitGTK's custom-scheme handler cannot take one.
      const response = await fetch(address, {
        method: 'POST',
        headers,
        body: body.subarray(at, at + PART_BYTES),
        cache: 'no-store',
      });
      if (!response.ok) return { ok: false, error: (await response.text()) || 'HTTP ' + response.status };
      const envelope = await response.json();
      if (last || !envelope || !envelope.ok) return envelope;
    }
  }

  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data) return;
    const id = data.id;
    if (data.ulvoBridge === 'call' && typeof data.text === 'string') {
      post(data.text).then(
        (envelope) => reply(id, envelope),
        (error) => reply(id, failure(error)),
      );
    } else if (
      data.ulvoBridge === 'call-body' &&
      typeof data.name === 'string' &&
      typeof data.text === 'string' &&
      data.body instanceof Uint8Array
    ) {
      callWithBody(data.name, data.text, data.body).then(
        (envelope) => reply(id, envelope),
        (error) => reply(id, failure(error)),
      );
    }
  });

  // The host calls this in this world only; the payload stays JSON text until the page parses it.
  Object.defineProperty(window, '__ulvoDeliver', {
    value: (event, payload) => window.postMessage({ ulvoBridge: 'event', event, payload }, '*'),
    enumerable: false,
  });
})();
