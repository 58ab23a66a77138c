import { lookup } from 'node:dns/promises';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import {
  createServer as createNetServer,
  type AddressInfo,
  type Server as NetServer,
  type Socket,
} from 'node:net';
import { hostname } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeXdgDirs,
  removeFolder,
  sleep,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// A theme's background page on the web runs apart from the main window: whatever it asks for,
// by a synchronous request, a media element, a redirect or a host name, reaches nothing of this
// machine, and however it behaves (a script that never ends, a media load that never settles) the
// main window keeps answering, at once and after a restart with the pack still chosen.
const PUBLIC_STAND_IN = '127.0.0.2';

let xdg: XdgDirs;
let app: RunningApp;
// The web server of the background pages, and what they reported to it.
let web: Server;
let webBase: string;
const webRequests: string[] = [];
// A service of this machine on both loopback addresses, which no background page may reach.
let local: Server;
let localBase: string;
let localV6: Server;
let localV6Base: string;
const localRequests: string[] = [];
// A name of this machine that is not "localhost": the name of the host itself.
let machineName: string;
// A public host that takes every connection and never answers or closes one, on as many ports as
// it takes a page to fill its guard (the web view opens at most six connections to each).
const silent: NetServer[] = [];
const silentPorts: number[] = [];
const silentSockets = new Set<Socket>();
// The connection of the flooding page's question when to go on, still unanswered.
let waiting: Socket | undefined;

const logText = () => {
  try {
    return readFileSync(join(xdg.data, 'UlvoPlayer', 'logs', 'playback.log'), 'utf8');
  } catch {
    return '';
  }
};

function localService(): Server {
  return createServer((request, response) => {
    let body = '';
    request.on('data', (chunk: Buffer) => (body += chunk.toString()));
    request.on('end', () => {
      localRequests.push(`${request.method} ${request.url}${body ? ' ' + body : ''}`);
      response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('local');
    });
  });
}

const redirect = (status: number, to: string) => `/redirect?status=${status}&to=${encodeURIComponent(to)}`;

// Synchronous requests to the page's own host, which sends them on to this machine.
function syncRequestTries(): Record<string, [string, string, string | null]> {
  const port = new URL(localBase).port;
  return {
    // The control: a redirect within the page's own host is followed.
    ownHost: ['GET', redirect(307, '/own'), null],
    temporary: ['GET', redirect(307, `${localBase}/xhr-307`), null],
    found: ['GET', redirect(302, `${localBase}/xhr-302`), null],
    v6: ['GET', redirect(307, `${localV6Base}/xhr-v6`), null],
    post: ['POST', redirect(307, `${localBase}/xhr-post`), 'cmd=reboot'],
    localName: ['GET', redirect(307, `http://localhost:${port}/xhr-name`), null],
    machineName: ['GET', redirect(307, `http://${machineName}:${port}/xhr-machine`), null],
  };
}

function syncRequestPage(): string {
  return `<!doctype html><p>sync</p><script>
    for (const [name, [method, path, body]] of Object.entries(${JSON.stringify(syncRequestTries())})) {
      let how = 'refused';
      try {
        const request = new XMLHttpRequest();
        request.open(method, path, false);
        request.send(body);
        if (request.responseText === 'local') how = 'reached';
        if (request.responseText === 'web') how = 'public';
      } catch {}
      fetch('/report/' + name + '/' + how);
    }</script>`;
}

function mediaPage(): string {
  return `<!doctype html><p>media</p>
    <video autoplay muted src="${redirect(307, `${localBase}/video`)}"></video>
    <audio preload="metadata" src="${redirect(302, `${localBase}/audio`)}"></audio>
    <script>fetch('/report/media-page')</script>`;
}

// As many requests as the web view opens at once, to a host that never answers. For `next`, the
// page first asks that host when to go on, in an answer that then never ends; it goes on to `next`
// once told, or once one of its requests was turned away.
function floodPage(next?: string): string {
  return `<!doctype html><p>flood</p><script>
    fetch('/report/flood-started').then(() => {
      const tries = [];
      ${
        next
          ? `const go = () => { location.href = '${next}'; };
             fetch('http://${PUBLIC_STAND_IN}:${silentPorts[0]}/wait', { mode: 'no-cors', cache: 'no-store' }).then(go, go);`
          : ''
      }
      const ports = ${JSON.stringify(silentPorts)};
      for (let i = 0; i < 400; i++) {
        const address = 'http://${PUBLIC_STAND_IN}:' + ports[i % ports.length] + '/hang/' + i;
        tries.push(fetch(address, { mode: 'no-cors', cache: 'no-store' }).then(() => 1, () => 1));
      }
      ${next ? 'Promise.race(tries).then(go);' : ''}
    });</script>`;
}

const busyPage = `<!doctype html><p>busy</p><script>
  fetch('/report/busy-started').then(() => { for (;;) {} });</script>`;

function writePack(id: string, name: string, address: string): void {
  const folder = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', id);
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, 'config.json'),
    JSON.stringify({ name, preview: '#222222', iframe: { app: address } }),
  );
  writeFileSync(join(folder, 'index.css'), '');
}

async function choosePack(name: string): Promise<void> {
  await app.execute('main', `location.hash = '#/theme'; return true;`);
  const card = `.local-themes [data-theme-name="${name}"]`;
  await app.waitForPage('main', `return document.querySelector(${JSON.stringify(card)}) !== null;`);
  await app.click('main', card);
  await app.waitForPage(
    'main',
    `return document.querySelector(${JSON.stringify(card)}).classList.contains('is-active');`,
  );
}

const reported = (path: string) =>
  waitFor(`the background page to report ${path}`, () => webRequests.includes(path));

// The main window's page answers a script and draws its next frame.
async function mainAnswers(): Promise<void> {
  expect(await app.execute<number>('main', 'return 6 * 7;')).toBe(42);
  expect(
    await app.run<string>(
      'main',
      `answer(new Promise((done) => requestAnimationFrame(() => done(location.href))));`,
    ),
  ).toContain('mainWindow.html');
}

async function start(): Promise<void> {
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  machineName = hostname();
  local = localService();
  localBase = await listenLocally(local);
  localV6 = localService();
  await new Promise<void>((resolve) => localV6.listen(0, '::1', resolve));
  localV6Base = `http://[::1]:${(localV6.address() as AddressInfo).port}`;
  web = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://stand-in');
    webRequests.push(url.pathname);
    const html = (text: string) =>
      void response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(text);
    // Open to every origin, as a host that means to lead its page elsewhere is.
    const open = { 'Access-Control-Allow-Origin': '*' };
    if (url.pathname === '/redirect')
      return void response
        .writeHead(Number(url.searchParams.get('status')), {
          ...open,
          Location: url.searchParams.get('to') ?? '/',
        })
        .end();
    if (url.pathname === '/sync') return html(syncRequestPage());
    if (url.pathname === '/media') return html(mediaPage());
    if (url.pathname === '/busy') return html(busyPage);
    if (url.pathname === '/flood') return html(floodPage());
    if (url.pathname === '/flood-then-go') return html(floodPage('/after-busy'));
    response.writeHead(200, open).end('web');
  });
  await new Promise<void>((resolve) => web.listen(0, PUBLIC_STAND_IN, resolve));
  for (let i = 0; i < 64; i++) {
    const server = createNetServer({ allowHalfOpen: true }, (socket) => {
      silentSockets.add(socket);
      socket.once('data', (head: Buffer) => {
        if (head.toString().startsWith('GET /wait ')) waiting = socket;
      });
      socket.on('error', () => undefined);
      socket.on('close', () => silentSockets.delete(socket));
    });
    await new Promise<void>((resolve) => server.listen(0, PUBLIC_STAND_IN, resolve));
    silent.push(server);
    silentPorts.push((server.address() as AddressInfo).port);
  }
  webBase = `http://${PUBLIC_STAND_IN}:${(web.address() as AddressInfo).port}`;
  const localPort = new URL(localBase).port;
  writePack('sync01', '同步请求背景页', `${webBase}/sync`);
  writePack('media01', '媒体背景页', `${webBase}/media`);
  writePack('busy01', '忙碌背景页', `${webBase}/busy`);
  writePack('flood01', '占满背景页', `${webBase}/flood`);
  writePack('after01', '随后背景页', `${webBase}/after`);
  writePack('floodgo01', '占满后跳转背景页', `${webBase}/flood-then-go`);
  writePack('localname01', '本机名背景页', `http://localhost:${localPort}/localhost-page`);
  writePack('machinename01', '主机名背景页', `http://${machineName}:${localPort}/machine-page`);
  await start();
});

afterAll(async () => {
  await app?.stop();
  for (const socket of silentSockets) socket.destroy();
  await Promise.all(silent.map((server) => new Promise<void>((resolve) => server.close(() => resolve()))));
  await closeServer(web);
  await closeServer(local);
  await closeServer(localV6);
  if (xdg) removeFolder(xdg.root);
});

describe("a theme's background page on the web", () => {
  it('reaches nothing of this machine by a synchronous request its host redirects', async () => {
    await choosePack('同步请求背景页');
    const names = Object.keys(syncRequestTries());
    const reports = () => webRequests.filter((path) => path.startsWith('/report/')).sort();
    await waitFor('the page to say how each request went', async () => reports(), {
      until: (found) => found.length === names.length,
    });
    expect(reports()).toEqual(
      names.map((name) => `/report/${name}/${name === 'ownHost' ? 'public' : 'refused'}`).sort(),
    );
    expect(localRequests).toEqual([]);
  });

  it('reaches nothing of this machine by a host name that resolves to it', async () => {
    const { address } = await lookup(machineName);
    expect(address, `${machineName} resolves to this machine`).toMatch(/^(127\.|::1$)/);
    for (const name of ['本机名背景页', '主机名背景页']) {
      await choosePack(name);
      await sleep(1500); // a page let through loads within this time
    }
    expect(localRequests).toEqual([]);
    await mainAnswers();
  });

  it('leaves the main window answering while its media load goes nowhere, then and after a restart', async () => {
    await choosePack('媒体背景页');
    await reported('/report/media-page');
    await waitFor('the media elements to ask for their sources', () =>
      webRequests.filter((path) => path === '/redirect').length >= 2 ? true : null,
    );
    await mainAnswers();
    expect(localRequests).toEqual([]);

    await app.stop();
    const before = webRequests.filter((path) => path === '/report/media-page').length;
    await start();
    await waitFor('the pack to show its page again', () =>
      webRequests.filter((path) => path === '/report/media-page').length > before ? true : null,
    );
    await mainAnswers();
    expect(localRequests).toEqual([]);
  });

  it('leaves the main window answering while its script never ends', async () => {
    await choosePack('忙碌背景页');
    await reported('/report/busy-started');
    await mainAnswers();
    // The user can still move on to another look, and the main window still answers after.
    await choosePack('同步请求背景页');
    await mainAnswers();
  });

  it("shows the next pack's page while the one before still waits on a host that never answers", async () => {
    await choosePack('占满背景页');
    await reported('/report/flood-started');
    await waitFor(
      'the page to fill every place of its network guard',
      () => (silentSockets.size >= 256 ? true : null),
      { timeoutMs: 90_000 },
    );
    await choosePack('随后背景页');
    await reported('/after');
    for (const socket of silentSockets) socket.destroy();
  });

  it('loads a page the full guard turned away again once there is room', async () => {
    const before = logText().length;
    await choosePack('占满后跳转背景页');
    await waitFor(
      'the page to fill every place of its network guard',
      () => (waiting && silentSockets.size >= 256 ? true : null),
      { timeoutMs: 90_000 },
    );
    // Told to go on in an answer that never ends, the page leaves every connection held.
    waiting?.write('HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ngo');
    await waitFor('the page to be turned away', () =>
      logText().slice(before).includes('"background-page-load-failed"') ? true : null,
    );
    expect(webRequests).not.toContain('/after-busy');
    for (const socket of silentSockets) socket.destroy();
    await reported('/after-busy');
    expect(logText().slice(before)).toContain('"background-page-loaded-again"');
  });
});
