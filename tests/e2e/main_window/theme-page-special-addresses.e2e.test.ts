import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// A theme's background page on the web tries addresses of every block that is not public. The app's
// web traffic goes through a proxy on loopback, which plays the whole web: it serves the page and
// sees every request the page makes, so no packet goes to the addresses themselves, and a request
// that reaches the proxy is one the rules let through.
const TARGETS: Record<string, string> = {
  benchmarking: 'http://198.18.0.1/',
  benchmarkingEnd: 'http://198.19.255.254/',
  private10: 'http://10.77.0.1/',
  private192: 'http://192.168.77.1/',
  private172: 'http://172.16.77.1/',
  linkLocal: 'http://169.254.169.254/latest/meta-data/',
  shared: 'http://100.64.0.1/',
  documentation: 'http://192.0.2.1/',
  reserved: 'http://240.0.0.1/',
  uniqueLocalV6: 'http://[fd00::77]/',
};

let xdg: XdgDirs;
let app: RunningApp;
let proxy: Server;
const proxied: string[] = [];

function backgroundPage(): string {
  const calls = Object.entries(TARGETS).map(
    ([name, address]) =>
      `fetch(${JSON.stringify(address + 'probe-' + name)}).then(() => 'reached', () => 'refused')` +
      `.then((how) => fetch('/report/${name}/' + how));`,
  );
  return `<!doctype html><p id="bg-mark">web-page</p><script>${calls.join('\n')}</script>`;
}

beforeAll(async () => {
  proxy = createServer((request, response) => {
    proxied.push(request.url ?? '');
    if (request.url === 'http://theme.example/bg')
      return void response
        .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
        .end(backgroundPage());
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('reached');
  });
  await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  xdg = makeXdgDirs();
  const packs = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', 'webpage01');
  mkdirSync(packs, { recursive: true });
  writeFileSync(
    join(packs, 'config.json'),
    JSON.stringify({ name: '网上背景页', preview: '#222222', iframe: { app: 'http://theme.example/bg' } }),
  );
  writeFileSync(join(packs, 'index.css'), '');
  writeFileSync(
    join(xdg.data, 'UlvoPlayer', 'app-config.json'),
    JSON.stringify({
      'network.proxy.enabled': true,
      'network.proxy.host': '127.0.0.1',
      'network.proxy.port': (proxy.address() as AddressInfo).port,
    }),
  );
  app = await startApp({ xdg });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(proxy);
  if (xdg) removeFolder(xdg.root);
});

describe("a theme's background page on the web", () => {
  it('reaches no address of a block that is not public', async () => {
    await app.execute('main', `location.hash = '#/theme'; return true;`);
    const card = '.local-themes [data-theme-name="网上背景页"]';
    await app.waitForPage('main', `return document.querySelector(${JSON.stringify(card)}) !== null;`);
    await app.click('main', card);
    const reports = () => proxied.filter((url) => url.startsWith('http://theme.example/report/')).sort();
    await waitFor('the page to say how each of its tries went', async () => reports(), {
      until: (found) => found.length === Object.keys(TARGETS).length,
    });
    expect(proxied.filter((url) => url.includes('/probe-'))).toEqual([]);
    expect(reports()).toEqual(
      Object.keys(TARGETS)
        .map((name) => `http://theme.example/report/${name}/refused`)
        .sort(),
    );
  });
});
