// Injected at document start into the page world of the top frame of the app's own windows. The
// host calls this function expression with the window's label and the run's picture token. It
// offers the page the shell object and holds nothing else secret: the command handler lives only in the bridge's own script world (see
// bridge_port.js), which takes calls as window messages that this very window posted.
(function installUlvoShell(label, pictureToken) {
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

  function unwrap(reply) {
    // The envelope arrives as JSON text, parsed here in one go: passed as objects, a large
    // answer was copied object by object on its way, holding the windows meanwhile.
    const envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
    if (envelope && envelope.ok) return envelope.value;
    throw envelope && typeof envelope.error === 'string' ? envelope.error : String(envelope);
  }

  function invoke(name, args) {
    const payload = args === undefined ? {} : args;
    return send({ kind: 'invoke', name: String(name), args: payload }).then(unwrap);
  }

  // The same call with its content as raw bytes beside the arguments: a large document crosses
  // without being escaped into, and parsed out of, a JSON message. The call is opened through the
  // command handler, which answers with a ticket good for this call from this window only; the
  // content follows in numbered parts posted to the app scheme. Each part is copied into a
  // staging buffer and copied again when its request is made: starting a request holds the page
  // for a time that grows with its body (tens of milliseconds a megabyte on a busy machine), so
  // parts of a quarter of a megabyte keep each turn of the event loop within a frame, and one
  // reused buffer spares the page a large allocation. The requests overlap; the host puts the
  // parts back in order.
  const PART_BYTES = 256 << 10;
  let staging = null;

  function nextTurn() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  async function sendPart(ticket, index, count, bytes) {
    const response = await fetch('ulvo://localhost/__body', {
      method: 'POST',
      headers: { 'X-Ulvo-Ticket': ticket, 'X-Ulvo-Part': index + '/' + count },
      // A Blob body would need no copy here, but WebKitGTK's custom-scheme handler cannot take one.
      body: bytes,
      cache: 'no-store',
    });
    if (response.status === 202) return null;
    if (!response.ok) return { ok: false, error: (await response.text()) || 'HTTP ' + response.status };
    return response.json();
  }

  async function invokeWithBody(name, args, pieces) {
    if (!Array.isArray(pieces) || !pieces.every((piece) => piece instanceof Uint8Array))
      throw 'the body must be a list of Uint8Array';
    const opened = await send({
      kind: 'open-body',
      name: String(name),
      args: args === undefined ? {} : args,
    });
    const ticket = unwrap(opened);
    if (typeof ticket !== 'string') throw 'the host opened no call';
    const total = pieces.reduce((sum, piece) => sum + piece.length, 0);
    const count = Math.max(1, Math.ceil(total / PART_BYTES));
    staging = staging || new Uint8Array(PART_BYTES);
    const sent = [];
    let piece = 0;
    let offset = 0;
    for (let index = 0; index < count; index += 1) {
      if (index > 0) await nextTurn();
      let filled = 0;
      while (filled < PART_BYTES && piece < pieces.length) {
        const take = Math.min(PART_BYTES - filled, pieces[piece].length - offset);
        staging.set(pieces[piece].subarray(offset, offset + take), filled);
        filled += take;
        offset += take;
        if (offset === pieces[piece].length) {
          piece += 1;
          offset = 0;
        }
      }
      sent.push(sendPart(ticket, index, count, staging.subarray(0, filled)));
    }
    const answers = await Promise.all(sent);
    const failed = answers.find((answer) => answer && !answer.ok);
    return unwrap(
      failed ||
        answers.find((answer) => answer) || { ok: false, error: 'the host did not complete the call' },
    );
  }

  // The raw content of an answer that named a body ticket (bodyTicket), as an ArrayBuffer, never
  // as JSON to parse. With the answer socket's port (bodyPort) it comes as one WebSocket message,
  // taken by a worker of this window: from the app scheme a body reaches this thread in 8 KiB
  // pieces, and a message taken here is copied into this page's heap, where a row of large answers
  // set off collections that held the window. The worker's buffer moves here without a copy.
  const ANSWER_REFUSED = 'the host holds no such answer';
  const ANSWER_WORKER = `const OPEN_LIMIT_MS = 5000;
  onmessage = (event) => {
    const { id, url } = event.data;
    const fail = () => postMessage({ id, data: null });
    let socket;
    try {
      socket = new WebSocket(url);
    } catch {
      fail();
      return;
    }
    socket.binaryType = 'arraybuffer';
    // A connection held up behind other programs' connections gives way to the app scheme.
    const unopened = setTimeout(() => {
      socket.onclose = null;
      socket.close();
      fail();
    }, OPEN_LIMIT_MS);
    socket.onopen = () => clearTimeout(unopened);
    socket.onmessage = (message) => {
      socket.onclose = null;
      socket.close();
      const data = message.data instanceof ArrayBuffer ? message.data : null;
      postMessage({ id, data }, data ? [data] : []);
    };
    socket.onclose = () => {
      clearTimeout(unopened);
      fail();
    };
  };`;
  const answerWaits = new Map();
  let answerWorker;
  let nextAnswerId = 1;

  function answerReceiver() {
    if (answerWorker !== undefined) return answerWorker;
    try {
      const source = URL.createObjectURL(new Blob([ANSWER_WORKER], { type: 'text/javascript' }));
      answerWorker = new Worker(source);
      URL.revokeObjectURL(source);
    } catch {
      answerWorker = null;
      return null;
    }
    answerWorker.onmessage = (event) => {
      const wait = answerWaits.get(event.data.id);
      if (!wait) return;
      answerWaits.delete(event.data.id);
      if (event.data.data instanceof ArrayBuffer) wait.resolve(event.data.data);
      else wait.reject(ANSWER_REFUSED);
    };
    answerWorker.onerror = () => {
      for (const wait of answerWaits.values()) wait.reject(ANSWER_REFUSED);
      answerWaits.clear();
    };
    return answerWorker;
  }

  // Any local program can connect to the answer socket, and a flood of connections may push out
  // this page's own before it is served. A ticket the socket did not take is still good, so the
  // answer is then fetched from the app scheme.
  function fetchAnswer(ticket, port) {
    const receiver = Number.isInteger(port) && port > 0 ? answerReceiver() : null;
    if (!receiver) return fetchAnswerFromScheme(String(ticket));
    const id = nextAnswerId++;
    const url = 'ws://127.0.0.1:' + port + '/__answer?ticket=' + encodeURIComponent(String(ticket));
    const fromSocket = new Promise((resolve, reject) => {
      answerWaits.set(id, { resolve, reject });
      receiver.postMessage({ id, url });
    });
    return fromSocket.catch(() => fetchAnswerFromScheme(String(ticket)));
  }

  async function fetchAnswerFromScheme(ticket) {
    const response = await fetch('ulvo://localhost/__answer', {
      headers: { 'X-Ulvo-Ticket': ticket },
      cache: 'no-store',
    });
    if (!response.ok) throw ANSWER_REFUSED;
    return response.arrayBuffer();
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

  // Pictures from the web reach the page only through the app, which fetches them itself: the
  // page's image policy names nothing outside the app, so a theme's style sheet cannot call out,
  // and without the token it cannot use this route either.
  function convertPictureSrc(address) {
    if (!pictureToken) return null;
    return 'ulvo://localhost/__picture?token=' + pictureToken + '&url=' + encodeURIComponent(String(address));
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

  const shell = Object.freeze({
    invoke,
    invokeWithBody,
    fetchAnswer,
    listen,
    emit,
    convertFileSrc,
    convertPictureSrc,
    label,
  });
  Object.defineProperty(window, '__ULVO_SHELL__', { value: shell, enumerable: false });
  Object.defineProperty(window, '__ulvoBeforeQuit', { value: beforeQuit, enumerable: false });
});
