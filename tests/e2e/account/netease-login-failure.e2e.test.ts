import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import type { Server } from 'node:http';
import { createServer } from 'node:https';
import {
  type AddressInfo,
  type Server as TcpServer,
  type Socket,
  createServer as createTcpServer,
} from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type RunningApp,
  type XdgDirs,
  closeServer,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
} from '../harness';
import { makeCertificate } from './certificate';
import { recommendPage, type RecommendPage } from './recommend-page';
import { SIGN_IN_PAGE } from './stand-in';

// The login window against a service that is down: the stand-in's port resets every connection
// until the test brings the service up. The login window shares nothing with the app's views and
// WebDriver cannot read it, so the page it shows is read from the X server: the app's failure page
// is the one with a red 重试 button (WebKit's own error page has none); what it says is checked
// with the page's text in tests/host/account/netease_site_test.cpp.
const RETRY_RED = [0xe3, 0x3d, 0x3d];

let app: RunningApp;
let page: RecommendPage;
let gate: TcpServer;
let service: Server;
let xdg: XdgDirs;
let folder: string;
let serviceUp = false;
const seen: string[] = [];

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  pixels: number;
}

/** Where the login window shows the retry button's red, read back from the X server; null when nowhere. */
function retryButton(): Box | null {
  const shown = page.loginWindow();
  if (!shown) return null;
  const rgb = execFileSync('import', ['-window', shown.id, '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const box: Box = { left: Infinity, top: Infinity, right: -1, bottom: -1, pixels: 0 };
  for (let y = 0; y < shown.height; y++)
    for (let x = 0; x < shown.width; x++) {
      const at = (y * shown.width + x) * 3;
      if (RETRY_RED.some((value, channel) => Math.abs(rgb[at + channel] - value) > 4)) continue;
      box.pixels += 1;
      box.left = Math.min(box.left, x);
      box.top = Math.min(box.top, y);
      box.right = Math.max(box.right, x);
      box.bottom = Math.max(box.bottom, y);
    }
  return box.pixels > 0 ? box : null;
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-netease-down-'));
  const { key, cert } = makeCertificate(folder);
  service = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    seen.push(request.url ?? '');
    request.resume();
    if (request.url === '/signin')
      return response
        .writeHead(204, { 'Set-Cookie': 'MUSIC_U=session-token; Max-Age=86400; Path=/; Secure' })
        .end();
    if (request.url === '/weapi/w/nuser/account/get')
      return response.writeHead(200).end('{"code":200,"profile":{"userId":42,"nickname":"重试听众"}}');
    if (request.url === '/')
      return response.writeHead(200, { 'Content-Type': 'text/html' }).end(SIGN_IN_PAGE);
    response.writeHead(404).end();
  }) as unknown as Server;
  // One port all along: while the service is down a connection is reset at once, as by a host
  // that has nothing listening there.
  gate = createTcpServer((socket: Socket) => {
    if (serviceUp) service.emit('connection', socket);
    else socket.resetAndDestroy();
  });
  await new Promise<void>((resolve) => gate.listen(0, '127.0.0.1', resolve));
  const port = (gate.address() as AddressInfo).port;
  xdg = makeXdgDirs();
  app = await startApp({
    xdg,
    env: { ULVO_AUTOMATION_NETEASE_ORIGIN: `https://127.0.0.1:${port}`, ULVO_AUTOMATION_TRUSTED_CERT: cert },
  });
  await app.waitReady('main');
  page = recommendPage(app);
});

afterAll(async () => {
  await app?.stop();
  await closeServer(service);
  await new Promise((resolve) => gate?.close(resolve));
  if (xdg) removeFolder(xdg.root);
  if (folder) removeFolder(folder);
});

describe('the login page when the service cannot be reached', () => {
  it('shows the failure page with 重试, and 重试 loads the login page once the service is up', async () => {
    await page.open();
    await page.logIn();
    const button = await waitFor('the failure page with its 重试 button', retryButton, {
      until: (box) => box !== null && box.pixels > 400,
    });
    expect(seen).toEqual([]);

    serviceUp = true;
    const window = page.loginWindow()!;
    const x = Math.round((button!.left + button!.right) / 2);
    const y = Math.round((button!.top + button!.bottom) / 2);
    execFileSync('xdotool', ['mousemove', '--window', window.id, '--sync', String(x), String(y)]);
    execFileSync('xdotool', ['click', '1']);

    await waitFor('the login page to load', () => seen.includes('/'));
    await waitFor('the connected page', async () => (await page.text()).includes('已连接'));
    await waitFor('the login window to close by itself', () => !page.loginWindow());
  });
});
