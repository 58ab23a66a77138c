// What the login window leaves behind: its page reaches nothing on this machine but the site (a
// stand-in served here, which the app takes for the service only under automation), and signing
// out leaves none of the session's values in any file of the app, nor a cache file that other
// users could read.
import { existsSync, lstatSync, readdirSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type RunningApp,
  type XdgDirs,
  closeServer,
  isAlive,
  makeXdgDirs,
  processTree,
  removeFolder,
  sleep,
  startApp,
  waitFor,
} from '../harness';
import { recommendPage, type RecommendPage } from './recommend-page';
import { startStandIn, type StandIn, type StandInAnswer } from './stand-in';

const SESSION = 'Sess10nQv7ZxW4kP';
const CSRF = 'CsRf8TnY2mLd';

let app: RunningApp;
let xdg: XdgDirs;
let standIn: StandIn;
let page: RecommendPage;
const listeners: Server[] = [];
const localHits: string[] = [];
const served: string[] = [];
let loopbackPort = 0;
let namedPort = 0;
let signedOutAt = 0;
let loginPageProcess: number | undefined;
// Well past the moment at which the login view's engine would write what it still held.
const QUIET_MS = 8_000;

const loginViewCache = () => join(xdg.cache, 'com.ulvo.player', 'remote-login');
const loginViewFolders = () =>
  [loginViewCache(), join(xdg.data, 'com.ulvo.player', 'remote-login')].filter((folder) =>
    existsSync(folder),
  );

// The page asks this machine for pictures by address and by name, waits until they have loaded or
// failed, then signs in the way the service's pages do: an answer that sets the session's cookies
// and also carries them in a cacheable body, which the page keeps in its storage as well. Its
// polling keeps answers coming into the login view's cache for as long as it shows.
const loginPage = () => `<!doctype html><meta charset="utf-8"><title>login</title>
<img src="http://127.0.0.1:${loopbackPort}/by-address">
<img src="http://localhost:${namedPort}/by-name">
<script>
Promise.all([...document.images].map((img) => img.decode().catch(() => null)))
  .then(() => fetch('/account'))
  .then((answer) => answer.text())
  .then((text) => localStorage.setItem('account', text));
// As the service's own page asks about its sign-in code, all the time it shows.
setInterval(() => fetch('/poll?at=' + Date.now()), 100);
</script>`;

function answer(request: { url?: string }): StandInAnswer {
  const path = request.url ?? '/';
  served.push(path);
  if (path === '/') return { status: 200, type: 'text/html', body: loginPage() };
  if (path === '/account')
    return {
      status: 200,
      cookies: [
        `MUSIC_U=${SESSION}; Max-Age=86400; Path=/; Secure; HttpOnly`,
        `__csrf=${CSRF}; Max-Age=86400; Path=/; Secure`,
      ],
      body: JSON.stringify({ code: 200, cookie: `MUSIC_U=${SESSION}; __csrf=${CSRF}` }),
    };
  if (path.startsWith('/poll?'))
    return { status: 200, headers: { 'Cache-Control': 'max-age=600' }, body: JSON.stringify({ code: 800 }) };
  if (path === '/weapi/w/nuser/account/get')
    return { status: 200, body: JSON.stringify({ code: 200, profile: { userId: 1, nickname: '听众' } }) };
  return { status: 404, body: 'missing' };
}

/** A server on `host` that records every request; port 0 takes any free one. */
async function listen(host: string, port: number): Promise<number> {
  const server = createServer((request, response) => {
    localHits.push(`${host} ${request.url ?? ''}`);
    response.writeHead(200, { 'Content-Type': 'image/gif' }).end();
  });
  listeners.push(server);
  await new Promise<void>((resolve) => server.listen(port, host, resolve));
  return (server.address() as AddressInfo).port;
}

/** Every regular file and folder under `root`. */
function walk(root: string): { path: string; folder: boolean }[] {
  const found: { path: string; folder: boolean }[] = [];
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    const path = join(root, entry.name);
    if (entry.isDirectory()) found.push({ path, folder: true }, ...walk(path));
    else if (entry.isFile()) found.push({ path, folder: false });
  }
  return found;
}

const webProcesses = () =>
  processTree(app.pid()).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });

/** Files of the app's folders that hold a value, as text or as the UTF-16 web storage keeps. */
function filesHolding(values: string[]): string[] {
  const forms = values.flatMap((value) => [Buffer.from(value, 'utf8'), Buffer.from(value, 'utf16le')]);
  return [xdg.cache, xdg.data, xdg.config]
    .flatMap(walk)
    .filter((entry) => !entry.folder)
    .map((entry) => entry.path)
    .filter((path) => {
      const bytes = readFileSync(path);
      return forms.some((form) => bytes.includes(form));
    });
}

beforeAll(async () => {
  loopbackPort = await listen('127.0.0.1', 0);
  // "localhost" may resolve to either loopback address: both listen on its port.
  namedPort = await listen('::1', 0);
  await listen('127.0.0.1', namedPort);
  standIn = await startStandIn(answer);
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env: standIn.env });
  await app.waitReady('main');
  page = recommendPage(app);
});

afterAll(async () => {
  await app?.stop();
  await standIn?.close();
  for (const server of listeners) await closeServer(server);
  if (xdg) removeFolder(xdg.root);
});

describe('the login window and signing out', () => {
  it('keeps the login page off this machine, but for the site itself', async () => {
    await page.signIn();
    await waitFor('the login window to close by itself', () => !page.loginWindow());
    expect(served).toContain('/account');
    expect(localHits).toEqual([]);
  });

  it('signs out and leaves none of the session on disk', async () => {
    // The session did reach the disk while signed in: the page's cached answer, its storage.
    await waitFor('the session to be kept on disk', () => filesHolding([SESSION]).length > 0);

    // The login window shows its page again while signing out: what its engine still had in
    // hand from that page is what could reach the disk after the sign-out.
    const before = webProcesses();
    expect(await app.invoke('main', 'netease_login_open')).toMatchObject({ ok: true });
    await waitFor(
      'the login page to sign in again',
      () => served.filter((path) => path === '/account').length === 2,
    );
    loginPageProcess = webProcesses().find((child) => !before.includes(child));
    expect(loginPageProcess).toBeDefined();

    await page.click('.p-netease-recommend button', '退出登录');
    await waitFor('the login guide', async () => (await page.text()).includes('立即登录'));
    signedOutAt = Date.now();
    expect(await app.invoke('main', 'netease_session')).toMatchObject({
      ok: true,
      value: { loggedIn: false },
    });
    expect(filesHolding([SESSION, CSRF])).toEqual([]);
  });

  it('writes nothing of the login page after signing out', async () => {
    // What the login view's web engine still has in hand at the sign-out would reach its cache a
    // moment later: nothing may turn up there once the page's process is gone and the app goes on.
    await waitFor("the login page's process to end", () => !isAlive(loginPageProcess!));
    await sleep(QUIET_MS);
    const written = loginViewFolders()
      .flatMap(walk)
      .filter((entry) => !entry.folder && lstatSync(entry.path).mtimeMs >= signedOutAt)
      .map((entry) => entry.path.slice(xdg.root.length));
    expect(written).toEqual([]);
    const records = walk(loginViewCache())
      .filter((entry) => !entry.folder && entry.path.includes('/Records/'))
      .map((entry) => entry.path.slice(xdg.root.length));
    expect(records).toEqual([]);
  });

  it("keeps every cache file and the login view's files to their user", () => {
    const open = [xdg.cache, ...loginViewFolders()]
      .flatMap(walk)
      .filter((entry) => (lstatSync(entry.path).mode & 0o077) !== 0)
      .map(
        (entry) => `${entry.path.slice(xdg.root.length)} ${(lstatSync(entry.path).mode & 0o777).toString(8)}`,
      );
    expect(open).toEqual([]);
    const loose = loginViewFolders()
      .flatMap(walk)
      .filter((entry) => (lstatSync(entry.path).mode & 0o777) !== (entry.folder ? 0o700 : 0o600))
      .map(
        (entry) => `${entry.path.slice(xdg.root.length)} ${(lstatSync(entry.path).mode & 0o777).toString(8)}`,
      );
    expect(loose).toEqual([]);
  });
});
