import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp } from '../harness';

let app: RunningApp;
let server: Server;
let base: string;
const seen: { url: string; method: string; body: string }[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    let body = '';
    request.setEncoding('latin1');
    request.on('data', (chunk: string) => (body += chunk));
    request.on('end', () => {
      seen.push({ url: request.url ?? '', method: request.method ?? '', body });
      if (request.url === '/lyric') {
        response.writeHead(200, { 'Content-Type': 'text/plain; charset=gbk' });
        response.end(Buffer.from([0xc4, 0xe3, 0xba, 0xc3]));
      } else if (request.url === '/slow') {
        setTimeout(() => response.end('late'), 20000).unref();
      } else if (request.url === '/media') {
        response.writeHead(206, { 'Content-Type': 'audio/mpeg', 'Content-Range': 'bytes 0-2047/10000' });
        response.end(Buffer.alloc(2048));
      } else {
        response.writeHead(404).end('missing');
      }
    });
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

describe('http_request from the main window', () => {
  it('sends the form and decodes the GBK answer', async () => {
    const reply = await app.invoke('main', 'http_request', {
      url: `${base}/lyric`,
      options: { method: 'post', form: { b: 'x y', a: 1 } },
    });
    expect(reply).toMatchObject({ ok: true, value: { statusCode: 200, body: '你好' } });
    expect(seen.at(-1)).toEqual({ url: '/lyric', method: 'POST', body: 'a=1&b=x+y' });
  });

  it('answers an error status as a result and refuses other schemes', async () => {
    await expect(app.invoke('main', 'http_request', { url: `${base}/nothing` })).resolves.toMatchObject({
      ok: true,
      value: { statusCode: 404, body: 'missing' },
    });
    await expect(app.invoke('main', 'http_request', { url: 'file:///etc/passwd' })).resolves.toEqual({
      ok: false,
      error: 'invalid-url',
    });
  });

  it('cancels a running request by its id', async () => {
    const outcome = await app.executeAsync<{ error: string; ms: number }>(
      'main',
      `const [url, done] = arguments;
       const shell = window.__ULVO_SHELL__;
       const started = Date.now();
       shell.invoke('http_request', { url, requestId: 'e2e-slow' }).then(
         () => done({ error: 'answered', ms: Date.now() - started }),
         (error) => done({ error, ms: Date.now() - started }));
       setTimeout(() => shell.invoke('cancel_http_request', { requestId: 'e2e-slow' }), 300);`,
      `${base}/slow`,
    );
    expect(outcome.error).toBe('cancelled');
    expect(outcome.ms).toBeLessThan(5000);
  });

  it('probes a media address for status and type', async () => {
    // The probe reaches this machine, where the test's server runs, only once the user allows it.
    expect(
      await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
    ).toMatchObject({ ok: true });
    await expect(app.invoke('main', 'probe_media_url', { url: `${base}/media` })).resolves.toEqual({
      ok: true,
      value: { statusCode: 206, contentType: 'audio/mpeg' },
    });
    expect(seen.at(-1)?.url).toBe('/media');
  });
});
