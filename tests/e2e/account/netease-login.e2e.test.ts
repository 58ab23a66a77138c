import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type RunningApp,
  type XdgDirs,
  closeServer,
  listenLocally,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
} from '../harness';
import { makeCertificate } from './certificate';
import { recommendPage, type RecommendPage } from './recommend-page';

// The service is a stand-in on https://127.0.0.1 with a certificate made here; the app trusts it
// and uses it in place of the real site only because WebDriver drives it. "localhost" on the same
// server plays a host that is not on the login's allow-list.
interface Seen {
  host: string;
  method: string;
  path: string;
  cookie?: string;
}

let app: RunningApp;
let server: Server;
let xdg: XdgDirs;
let certFolder: string;
let page: RecommendPage;
let env: Record<string, string>;
let port = 0;
const seen: Seen[] = [];
// While false, the login page never signs in: the user is still looking at it.
let pageSignsIn = true;

// The login page looks for any way to the host, tries to leave for a host off the list, and
// then signs in the way the service's page does: an answer that sets the session cookies.
const LOGIN_PAGE = `<!doctype html><meta charset="utf-8"><title>login</title><script>
const probe = JSON.stringify({
  webkit: typeof window.webkit,
  shell: typeof window.__ULVO_SHELL__,
  deliver: typeof window.__ulvoDeliver,
});
fetch('/report?bridge=' + encodeURIComponent(probe)).then(() => {
  location.href = 'https://localhost:' + location.port + '/offlist';
  setTimeout(() => fetch('/signin', { method: 'POST' }), 1500);
});
</script>`;

function answer(request: IncomingMessage): {
  status: number;
  headers?: Record<string, string | string[]>;
  body: string;
} {
  const path = request.url ?? '/';
  if (path === '/')
    return {
      status: 200,
      headers: { 'Content-Type': 'text/html' },
      body: pageSignsIn ? LOGIN_PAGE : '<!doctype html><title>login</title>',
    };
  if (path === '/signin')
    return {
      status: 204,
      headers: {
        'Set-Cookie': [
          'MUSIC_U=session-token; Max-Age=86400; Path=/; Secure; HttpOnly',
          '__csrf=csrf-token; Max-Age=86400; Path=/; Secure',
        ],
      },
      body: '',
    };
  if (path === '/weapi/w/nuser/account/get')
    return request.headers.cookie?.includes('MUSIC_U=')
      ? { status: 200, body: JSON.stringify({ code: 200, profile: { userId: 1, nickname: '听众' } }) }
      : { status: 200, body: JSON.stringify({ code: 301 }) };
  if (path === '/api/echo')
    return { status: 200, body: JSON.stringify({ cookie: request.headers.cookie ?? null }) };
  if (path === '/api/away')
    return { status: 302, headers: { Location: `https://localhost:${port}/landing` }, body: '' };
  if (path === '/landing') return { status: 200, body: 'landed' };
  return { status: 404, body: 'missing' };
}

const requestsTo = (host: string) => seen.filter((entry) => entry.host.startsWith(`${host}:`));
const signInSeen = () => seen.some((entry) => entry.path === '/signin');

beforeAll(async () => {
  certFolder = mkdtempSync(join(tmpdir(), 'ulvo-netease-cert-'));
  const { key, cert } = makeCertificate(certFolder);
  server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    seen.push({
      host: request.headers.host ?? '',
      method: request.method ?? '',
      path: request.url ?? '',
      cookie: request.headers.cookie,
    });
    request.resume();
    const { status, headers, body } = answer(request);
    response.writeHead(status, headers).end(body);
  });
  port = Number(new URL(await listenLocally(server)).port);
  env = { ULVO_AUTOMATION_NETEASE_ORIGIN: `https://127.0.0.1:${port}`, ULVO_AUTOMATION_TRUSTED_CERT: cert };
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env });
  await app.waitReady('main');
  page = recommendPage(app);
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server as unknown as import('node:http').Server);
  if (xdg) removeFolder(xdg.root);
  if (certFolder) removeFolder(certFolder);
});

describe('signing in to the outside service', () => {
  it('opens the login window from the sidebar, signs in there and closes it', async () => {
    await app.execute(
      'main',
      `[...document.querySelectorAll('.l-sidebar__item')].find((node) => node.textContent === '网易云推荐').click();`,
    );
    await app.waitForPage('main', `return location.hash === '#/netease-recommend';`);
    await waitFor('the login guide', async () => (await page.text()).includes('立即登录'));
    await page.logIn();

    await waitFor('the login window', page.loginWindow);
    await waitFor('the sign-in', signInSeen);
    await waitFor('the connected page', async () => (await page.text()).includes('已连接'));
    await waitFor('the login window to close by itself', () => !page.loginWindow());
    expect(await app.invoke('main', 'netease_session')).toEqual({
      ok: true,
      value: { loggedIn: true, csrf: 'csrf-token', loginWindowOpen: false },
    });
  });

  it('gives the login page no way to the host', () => {
    const report = seen.find((entry) => entry.path.startsWith('/report?'));
    expect(JSON.parse(new URL(report!.path, 'https://x').searchParams.get('bridge')!)).toEqual({
      webkit: 'undefined',
      shell: 'undefined',
      deliver: 'undefined',
    });
  });

  it('keeps the login window off hosts outside the allow-list', () => {
    // The page asked for localhost before it signed in; that request never went out.
    expect(requestsTo('localhost').filter((entry) => entry.path === '/offlist')).toEqual([]);
  });

  it('sends the session with service calls, and follows no redirect to another origin', async () => {
    const echo = await app.invoke('main', 'netease_request', { method: 'GET', path: '/api/echo' });
    expect(echo).toMatchObject({ ok: true, value: { statusCode: 200 } });
    const cookie = (JSON.parse((echo.value as { body: string }).body) as { cookie: string }).cookie;
    expect(cookie).toContain('MUSIC_U=session-token');
    expect(cookie).toContain('__csrf=csrf-token');

    const away = await app.invoke('main', 'netease_request', {
      method: 'POST',
      path: '/api/away',
      body: 'a=1',
    });
    // A redirect leads only to the service's own sites: one elsewhere is refused, not fetched.
    expect(away).toMatchObject({ ok: false });
    expect(requestsTo('localhost').filter((entry) => entry.path === '/landing')).toHaveLength(0);
  });

  it('refuses the account commands to the other windows', async () => {
    expect(await app.invoke('lyric', 'netease_session')).toEqual({
      ok: false,
      error: '仅主窗口可以使用网易云账号',
    });
  });

  it('stays signed in across a restart, with the cookie file private', async () => {
    await app.stop();
    const cookies = join(xdg.data, 'com.ulvo.player', 'remote-login', 'cookies.sqlite');
    expect(statSync(cookies).mode & 0o777).toBe(0o600);
    app = await startApp({ xdg, env });
    await app.waitReady('main');
    page = recommendPage(app);
    expect(await app.invoke('main', 'netease_session')).toMatchObject({
      ok: true,
      value: { loggedIn: true },
    });
  });

  it('signs out from the page and the session is gone', async () => {
    await page.open();
    await waitFor('the connected page', async () => (await page.text()).includes('已连接'));
    await page.click('.p-netease-recommend button', '退出登录');
    await waitFor('the login guide', async () => (await page.text()).includes('立即登录'));
    expect(await app.invoke('main', 'netease_session')).toMatchObject({
      ok: true,
      value: { loggedIn: false, csrf: null },
    });
    const echo = await app.invoke('main', 'netease_request', { method: 'GET', path: '/api/echo' });
    expect(JSON.parse((echo.value as { body: string }).body)).toEqual({ cookie: null });
  });

  it('ends the sign-in when the user closes the login window', async () => {
    pageSignsIn = false;
    await page.logIn();
    const shown = await waitFor('the login window', page.loginWindow);
    app.x11RequestClose(shown.id);
    await waitFor('the login window to go', () => !page.loginWindow());
    await waitFor('the login button to be ready again', () =>
      app.execute<boolean>(
        'main',
        `const button = [...document.querySelectorAll('.p-netease-recommend button')].find((b) => b.textContent.includes('登录网易云'));
         return button !== undefined && !button.disabled;`,
      ),
    );
    expect(await app.invoke('main', 'netease_session')).toEqual({
      ok: true,
      value: { loggedIn: false, csrf: null, loginWindowOpen: false },
    });
  });
});
