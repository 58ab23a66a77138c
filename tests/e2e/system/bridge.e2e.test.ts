import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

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
    await sleep(300);
    expect(await received('main')).toEqual([payload]);
    expect(await received('lyric')).toEqual([payload]);

    await app.executeAsync('main', 'const done = arguments[0]; window.__unlisten().then(() => done(1));');
    await app.executeAsync(
      'lyric',
      'const done = arguments[0]; window.__ULVO_SHELL__.emit("e2e-ping", 2).then(() => done(1));',
    );
    await sleep(300);
    expect(await received('main')).toEqual([payload]);
    expect(await received('lyric')).toEqual([payload, 2]);
  });
});

describe('trust boundary', () => {
  it('gives a sandboxed frame neither the shell object nor a way to post commands', async () => {
    await app.executeAsync(
      'main',
      `const done = arguments[0];
       const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.src = './minimodeWindow.html';
       frame.onload = () => done(true);
       document.body.appendChild(frame);`,
    );
    const inside = await app.executeInFrame<{ shell: string; handler: boolean }>(
      'main',
      0,
      `return {
         shell: typeof window.__ULVO_SHELL__,
         handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ulvo),
       };`,
    );
    expect(inside.shell).toBe('undefined');
    if (inside.handler) {
      // Even where the raw handler is reachable, a message without the per-run key is refused.
      const forged = await app.executeInFrame<string>(
        'main',
        0,
        `let answer = 'pending';
         window.webkit.messageHandlers.ulvo
           .postMessage(JSON.stringify({ kind: 'invoke', name: 'exit_app', args: {}, key: 'guess' }))
           .then((reply) => { window.__answer = JSON.stringify(reply); });
         return answer;`,
      );
      expect(forged).toBe('pending');
      await sleep(300);
      const reply = await app.executeInFrame<string>('main', 0, 'return window.__answer');
      expect(JSON.parse(reply)).toEqual({ ok: false, error: 'forbidden' });
    }
    expect(await app.execute('main', 'return document.title')).toBe('UlvoPlayer');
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
    await app.execute(
      'lyric',
      `const root = document.getElementById('root');
       window.__saved = Array.from(root.childNodes);
       root.replaceChildren();
       window.dispatchEvent(new ErrorEvent('error', { error: new Error('first failure'), message: 'first failure' }));
       window.dispatchEvent(new ErrorEvent('error', { message: 'second failure' }));`,
    );
    expect(await app.execute('lyric', 'return !!document.getElementById("boot-error-overlay")')).toBe(false);
    await sleep(1700);
    const text = await app.execute<string>(
      'lyric',
      'return document.getElementById("boot-error-overlay").textContent',
    );
    // WebKit's stacks list frames only; the report carries the stack when there is one.
    expect(text.startsWith('[启动错误] ')).toBe(true);
    expect(text.split('\n\n')).toHaveLength(3);
    expect(text).toContain('\n\n[启动错误] second failure\n\n');
    await app.execute('lyric', 'document.getElementById("root").append(...window.__saved)');
    await sleep(100);
    expect(await app.execute('lyric', 'return !!document.getElementById("boot-error-overlay")')).toBe(false);
  });
});
