import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, sleep, startApp, waitFor } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
});

async function startRecording(label: string, event: string): Promise<void> {
  await app.executeAsync(
    label,
    `const [event, done] = arguments;
     window.__got = [];
     window.__ULVO_SHELL__.listen(event, (payload) => window.__got.push(payload)).then((unlisten) => {
       window.__unlisten = unlisten;
       done(true);
     });`,
    event,
  );
}

const received = (label: string) => app.execute<unknown[]>(label, 'return window.__got');

describe('events', () => {
  it('reach every window, the sender included, as data; unlisten stops delivery', async () => {
    await startRecording('main', 'e2e-ping');
    await startRecording('lyric', 'e2e-ping');
    const payload = { n: 1, text: '"); alert(1); ("', nested: [null, true] };
    await app.executeAsync(
      'lyric',
      'const [p, done] = arguments; window.__ULVO_SHELL__.emit("e2e-ping", p).then(() => done(1));',
      payload,
    );
    const arrived = (label: string, count: number) =>
      waitFor(`${count} event(s) in the ${label} window`, () => received(label), {
        until: (events) => events.length >= count,
      });
    expect(await arrived('main', 1)).toEqual([payload]);
    expect(await arrived('lyric', 1)).toEqual([payload]);

    await app.executeAsync('main', 'const done = arguments[0]; window.__unlisten().then(() => done(1));');
    await app.executeAsync(
      'lyric',
      'const done = arguments[0]; window.__ULVO_SHELL__.emit("e2e-ping", 2).then(() => done(1));',
    );
    expect(await arrived('lyric', 2)).toEqual([payload, 2]);
    // A delivery to the window that stopped listening would have come as quickly.
    await sleep(300);
    expect(await received('main')).toEqual([payload]);
  });
});

describe('trust boundary', () => {
  const frameState = `return {
    shell: typeof window.__ULVO_SHELL__,
    handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ulvo),
  };`;
  // A call in the bridge's own message format, posted to the top window by whoever runs it.
  const postCall = (
    key: string,
  ) => `window.top.postMessage({ ulvoBridge: 'call', id: 9999, text: JSON.stringify(
    { kind: 'invoke', name: 'app_config_set', args: { config: { ${JSON.stringify(key)}: true } } }) }, '*');
    return true;`;

  it('has no command handler in the page world nor in any frame, sandboxed or same-origin', async () => {
    await app.executeAsync(
      'main',
      `const done = arguments[0];
       let loaded = 0;
       for (const sandbox of ['allow-scripts', 'allow-scripts allow-same-origin', null]) {
         const frame = document.createElement('iframe');
         if (sandbox) frame.setAttribute('sandbox', sandbox);
         frame.src = './minimodeWindow.html';
         frame.onload = () => { if (++loaded === 3) done(true); };
         document.body.appendChild(frame);
       }`,
    );
    for (const index of [0, 1, 2]) {
      expect(await app.executeInFrame('main', index, frameState)).toEqual({
        shell: 'undefined',
        handler: false,
      });
    }
    expect(await app.execute('main', frameState)).toEqual({ shell: 'object', handler: false });
    expect(await app.execute('main', 'return typeof window.webkit')).toBe('undefined');
  });

  it('ignores bridge calls a sandboxed frame posts to the top window', async () => {
    const configFile = join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
    await app.executeInFrame('main', 0, postCall('e2e.forgedByFrame'));
    await app.execute('main', postCall('e2e.postedByPage'));
    // The frame posted first: once the page's own call is stored, the frame's has been dealt with.
    const stored = await waitFor(
      "the page's call to be stored",
      () => JSON.parse(readFileSync(configFile, 'utf8')) as Record<string, unknown>,
      { until: (config) => config['e2e.postedByPage'] === true },
    );
    expect(stored['e2e.postedByPage']).toBe(true);
    expect(stored).not.toHaveProperty('e2e.forgedByFrame');
    expect(await app.execute('main', 'return document.title')).toBe('UlvoPlayer');
  });

  // Large documents cross as raw request bodies to the app scheme, each call under a ticket that
  // the host gives through the command handler; a request without one is refused.
  it('writes a body call in parts byte for byte, and refuses body requests without a ticket', async () => {
    const folder = join(app.xdg.home, '正文');
    mkdirSync(folder, { recursive: true });
    const target = join(folder, 'doc.json');
    const outcome = await app.executeAsync<{ ok: boolean; error?: string; expected: string }>(
      'main',
      `const [path, done] = arguments;
       // Over two parts' worth, with text that UTF-8 spells in several bytes.
       const text = JSON.stringify({ t: '歌 "x" é'.repeat(1_000_000) });
       const bytes = new TextEncoder().encode(text);
       // Pieces of uneven sizes, one of them empty, that straddle the parts' boundaries.
       const cuts = [0, 1, 1, (3 << 20) + 7, (9 << 20) + 1, bytes.length];
       const pieces = cuts.slice(1).map((end, i) => bytes.subarray(cuts[i], end));
       window.__ULVO_SHELL__.invokeWithBody('fs_write_body', { path }, pieces).then(
         () => done({ ok: true, expected: text }), (error) => done({ ok: false, error, expected: text }));`,
      target,
    );
    expect(outcome.ok, outcome.error).toBe(true);
    expect(readFileSync(target, 'utf8')).toBe(outcome.expected);

    // A real ticket of the main window, taken the way the shell takes one.
    const stolen = join(folder, 'stolen.json');
    const kept = join(folder, 'kept.json');
    const ticket = await app.executeAsync<string>(
      'main',
      `const [path, done] = arguments;
       window.addEventListener('message', (event) => {
         if (event.data && event.data.ulvoBridge === 'reply' && event.data.id === 777001) done(JSON.parse(event.data.envelope).value);
       });
       window.postMessage({ ulvoBridge: 'call', id: 777001,
         text: JSON.stringify({ kind: 'open-body', name: 'fs_write_body', args: { path } }) }, '*');`,
      kept,
    );
    expect(ticket).toMatch(/^[0-9a-f]{32}$/);
    const post = (value: string) => `const done = arguments[arguments.length - 1];
      fetch('ulvo://localhost/__body', { method: 'POST', body: 'stolen',
        headers: { 'X-Ulvo-Ticket': ${JSON.stringify(value)}, 'X-Ulvo-Part': '0/1' } })
        .then((r) => done(r.status), () => done('refused'));`;
    // From another window: refused, and the ticket stays good for its own window, once.
    expect(await app.executeAsync('lyric', post(ticket))).toBe(403);
    expect(await app.executeAsync('main', post(ticket))).toBe(200);
    expect(readFileSync(kept, 'utf8')).toBe('stolen');
    expect(await app.executeAsync('main', post(ticket))).toBe(403);
    expect(await app.executeAsync('main', post('00112233445566778899aabbccddeeff'))).toBe(403);
    const fresh = await app.executeAsync<string>(
      'main',
      `const [path, done] = arguments;
       window.addEventListener('message', (event) => {
         if (event.data && event.data.ulvoBridge === 'reply' && event.data.id === 777002) done(JSON.parse(event.data.envelope).value);
       });
       window.postMessage({ ulvoBridge: 'call', id: 777002,
         text: JSON.stringify({ kind: 'open-body', name: 'fs_write_body', args: { path } }) }, '*');`,
      stolen,
    );
    await app.executeInFrame(
      'main',
      0,
      `fetch('ulvo://localhost/__body', { method: 'POST', body: 'stolen',
         headers: { 'X-Ulvo-Ticket': ${JSON.stringify(fresh)}, 'X-Ulvo-Part': '0/1' } });
       return true;`,
    );
    const get = await app.executeAsync<number>(
      'main',
      `fetch('ulvo://localhost/__body').then((r) => arguments[0](r.status));`,
    );
    expect(get).toBe(405);
    await sleep(300);
    expect(existsSync(stolen)).toBe(false);
    // The ticket the frame showed was good all along: from the page it writes.
    expect(await app.executeAsync('main', post(fresh))).toBe(200);
    expect(readFileSync(stolen, 'utf8')).toBe('stolen');
  });

  it('answers an unpaired surrogate in an argument with a decoding error', async () => {
    const outcome = await app.invoke('main', 'app_config_set', { config: { 'e2e.text': '\ud800' } });
    expect(outcome).toEqual({
      ok: false,
      error: 'invalid message: a string holds an unpaired UTF-16 surrogate',
    });
  });
});

describe('local files', () => {
  it('serves any local file to the app through the asset scheme, with ranges', async () => {
    const folder = join(app.xdg.home, 'Music', 'a folder with spaces & 符号');
    mkdirSync(folder, { recursive: true });
    const file = join(folder, 'lyric #1.lrc');
    writeFileSync(file, '0123456789');
    const result = await app.executeAsync<{
      whole: string;
      status: number;
      part: string;
      range: string | null;
    }>(
      'main',
      `const [path, done] = arguments;
       const url = window.__ULVO_SHELL__.convertFileSrc(path);
       Promise.all([
         fetch(url).then((r) => r.text()),
         fetch(url, { headers: { Range: 'bytes=2-4' } }).then(async (r) => [r.status, await r.text(), r.headers.get('content-range')]),
       ]).then(([whole, [status, part, range]]) => done({ whole, status, part, range }),
               (error) => done({ whole: String(error), status: 0, part: '', range: null }));`,
      file,
    );
    expect(result).toEqual({ whole: '0123456789', status: 206, part: '234', range: 'bytes 2-4/10' });
  });
});

describe('start-up guard', () => {
  it('shows errors that happen before the app renders and clears them once it does', async () => {
    const shownAtOnce = await app.execute<boolean>(
      'lyric',
      `const root = document.getElementById('root');
       window.__saved = Array.from(root.childNodes);
       root.replaceChildren();
       window.dispatchEvent(new ErrorEvent('error', { error: new Error('first failure'), message: 'first failure' }));
       window.dispatchEvent(new ErrorEvent('error', { message: 'second failure' }));
       return !!document.getElementById('boot-error-overlay');`,
    );
    // Not at once: a moment later, and with both reports once the second one's turn has come.
    expect(shownAtOnce).toBe(false);
    const text = await app.waitForPage<string>(
      'lyric',
      'const overlay = document.getElementById("boot-error-overlay"); return overlay && overlay.textContent.split("\\n\\n").length === 3 ? overlay.textContent : null',
    );
    // WebKit's stacks list frames only; the report carries the stack when there is one.
    expect(text.startsWith('[启动错误] ')).toBe(true);
    expect(text.split('\n\n')).toHaveLength(3);
    expect(text).toContain('\n\n[启动错误] second failure\n\n');
    await app.execute('lyric', 'document.getElementById("root").append(...window.__saved)');
    await app.waitForPage('lyric', 'return !document.getElementById("boot-error-overlay")');
  });
});
