import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, closeServer, makeXdgDirs, startApp } from '../harness';

let app: RunningApp;
let proxy: Server;
const targets: string[] = [];
const credentials: string[] = [];

// A forward proxy that wants basic credentials, records what it is asked for and answers itself.
beforeAll(async () => {
  proxy = createServer((request, response) => {
    const given = request.headers['proxy-authorization'];
    if (!given) {
      response.writeHead(407, { 'Proxy-Authenticate': 'Basic realm="e2e"' }).end();
      return;
    }
    credentials.push(given);
    targets.push(request.url ?? '');
    response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  const xdg = makeXdgDirs();
  mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
  writeFileSync(
    join(xdg.data, 'UlvoPlayer', 'app-config.json'),
    JSON.stringify({
      'network.proxy.enabled': true,
      'network.proxy.host': '127.0.0.1',
      'network.proxy.port': (proxy.address() as AddressInfo).port,
      'network.proxy.username': 'listener',
      // The made-up host below resolves nowhere; the address rules would refuse it before the proxy.
      'plugin.allowPrivateNetwork': true,
    }),
  );
  app = await startApp({ xdg });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(proxy);
});

// The pages' pictures from the web are fetched by the app for them, through the same proxy.
it('sends the web view traffic of remote addresses through the configured proxy, with its credentials', async () => {
  const outcome = await app.executeAsync<string>(
    'main',
    `const done = arguments[0];
     const image = new Image();
     image.onload = () => done('loaded');
     image.onerror = () => done('error');
     image.src = window.__ULVO_SHELL__.convertPictureSrc('http://cover.invalid/e2e.png');`,
  );
  expect(outcome).toBe('error');
  expect(targets).toContain('http://cover.invalid/e2e.png');
  expect(credentials).toContain('Basic ' + Buffer.from('listener:').toString('base64'));
});
