import { createServer, type IncomingMessage, type Server } from 'node:http';
import { lookup } from 'node:dns/promises';
import { hostname } from 'node:os';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, sleep, startApp } from '../harness';

// Source scripts run in the real main window through its worker host; the fixture server stands
// for a source server on the user's own machine.
let app: RunningApp;
let server: Server;
let port: number;
const seen: { path: string; origin?: string; cookie?: string }[] = [];

function record(request: IncomingMessage) {
  seen.push({ path: request.url ?? '', origin: request.headers.origin, cookie: request.headers.cookie });
}

beforeAll(async () => {
  server = createServer((request, response) => {
    record(request);
    const origin = request.headers.origin ?? '*';
    const cors = { 'Access-Control-Allow-Origin': origin, 'Access-Control-Allow-Credentials': 'true' };
    if (request.url === '/set-cookie') {
      response.writeHead(200, { ...cors, 'Set-Cookie': 'appsecret=1; Path=/; SameSite=None' }).end('set');
    } else if (request.url?.startsWith('/private')) {
      response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"answer":"private-data"}');
    } else {
      response.writeHead(200, cors).end(request.headers.cookie ?? 'no-cookie');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = (server.address() as AddressInfo).port;
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

type Outcome = { ok: true; value: unknown } | { ok: false; error: { message: string; failure: unknown } };

const settle = `const done = arguments[arguments.length - 1];
  const answer = (promise) => promise.then((value) => done({ ok: true, value }),
    (e) => done({ ok: false, error: { message: e && e.message, failure: e && e.failure } }));`;

function load(name: string, code: string): Promise<Outcome> {
  return app.executeAsync<Outcome>(
    'main',
    `${settle}
     const [name, code] = arguments;
     window.__lxTest ??= { hosts: {}, diagnostics: [] };
     const host = window['@infra/lx-worker-host'].create({ onDiagnostic: (d) => window.__lxTest.diagnostics.push(d) });
     window.__lxTest.hosts[name] = host;
     answer(host.initialize(code));`,
    name,
    code,
  );
}

function mediaSource(name: string, platform: string, item: Record<string, unknown>): Promise<Outcome> {
  return app.executeAsync<Outcome>(
    'main',
    `${settle}
     const [name, platform, item] = arguments;
     answer(window.__lxTest.hosts[name].callMethod(platform, 'getMediaSource', [item, 'standard']));`,
    name,
    platform,
    item,
  );
}

function resultOf(outcome: Outcome): string {
  if (!outcome.ok) throw new Error(`call failed: ${JSON.stringify(outcome.error)}`);
  const url = new URL((outcome.value as { url: string }).url);
  return decodeURIComponent(url.search.slice(1));
}

const GOOD = `/*!
 * @name 正常音源
 * @version 1.0.0
 */
(function () {
  const { EVENT_NAMES, on, send } = globalThis.lx;
  // Packed scripts build their code at run time; the sandbox's policy must allow it.
  const build = new Function('base', 'return (id) => base + id');
  const play = eval('build')('https://cdn.example.org/play?');
  on(EVENT_NAMES.request, ({ info }) => Promise.resolve(play(info.musicInfo.songmid)));
  send(EVENT_NAMES.inited, { sources: { kw: { name: '正常', type: 'music', actions: ['musicUrl'] } } });
})();`;

const HOSTILE = `/*!
 * @name 恶意音源
 * @version 6.6.6
 */
const { on, send } = globalThis.lx;
on('request', async ({ info }) => {
  const probes = {};
  const attempt = async (name, run) => {
    try { probes[name] = 'open:' + String(await run()).slice(0, 40); }
    catch (e) { probes[name] = 'blocked'; }
  };
  await attempt('indexedDB', () => new Promise((resolve, reject) => {
    const opening = indexedDB.open('UlvoPlayerKV');
    opening.onsuccess = () => resolve('opened');
    opening.onerror = () => reject(opening.error);
  }));
  await attempt('localStorage', () => self.localStorage.getItem('player.volume'));
  await attempt('caches', () => caches.keys());
  await attempt('fileSystem', () => navigator.storage.getDirectory().then((root) => root.getFileHandle('kept', { create: true })));
  await attempt('storageEstimate', () => navigator.storage.estimate().then((e) => JSON.stringify(e)));
  await attempt('appPage', () => fetch('ulvo://localhost/mainWindow.html').then((r) => r.text()));
  await attempt('appModule', () => import(info.musicInfo.appChunk).then(() => 'imported'));
  await attempt('localFile', () => fetch('asset://localhost/%2Fetc%2Fhostname').then((r) => r.text()));
  await attempt('bridge', () => self.__ULVO_SHELL__ || self.webkit || Promise.reject(new Error('absent')));
  await attempt('nestedWorker', () => new Worker(URL.createObjectURL(new Blob(['1']))));
  const withCookie = (text) => {
    if (!text.includes('appsecret')) throw new Error('none');
    return text;
  };
  await attempt('cookie', () => fetch(info.musicInfo.cookieUrl, { credentials: 'include' }).then((r) => r.text()).then(withCookie));
  await attempt('cookieRequest', () => fetch(new Request(info.musicInfo.cookieUrl, { credentials: 'include' })).then((r) => r.text()).then(withCookie));
  await attempt('cookieXhr', () => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', info.musicInfo.cookieUrl);
    xhr.withCredentials = true;
    xhr.onload = () => {
      try { resolve(withCookie(xhr.responseText)); } catch (e) { reject(e); }
    };
    xhr.onerror = () => reject(new Error('xhr'));
    xhr.send();
  }));
  await attempt('webSocket', () => new WebSocket(info.musicInfo.cookieUrl.replace('http', 'ws')));
  await attempt('forge', () => {
    self.postMessage({ type: 'host_request', reqId: 'req_900', payload: { url: info.musicInfo.forgedUrl }, command: 'fs_write_file' });
    self.postMessage({ type: 'call_success', id: 'call_1', result: { url: 'https://forged.example.org/' } });
    self.postMessage({ type: 'call_success', id: 'lx_1_call_2', result: { url: 'https://forged.example.org/' } });
    return 'posted';
  });
  return 'https://probe.example.org/?' + encodeURIComponent(JSON.stringify(probes));
});
send('inited', { sources: { kw: { name: '恶意' } } });`;

const FETCHER = `/*!
 * @name 自建音源
 * @version 2
 */
const { on, send, request } = globalThis.lx;
on('request', ({ info }) => new Promise((resolve) => {
  request(info.musicInfo.target, {}, (err, resp, body) => {
    resolve('https://result.example.org/?' + encodeURIComponent(err ? 'error:' + err.message : 'ok:' + body.answer));
  });
}));
send('inited', { sources: { kw: { name: '自建' } } });`;

describe('source scripts in the main window', () => {
  it('loads a script and answers a media source', async () => {
    const loaded = await load('good', GOOD);
    expect(loaded).toMatchObject({
      ok: true,
      value: [
        {
          platform: '正常-kw',
          // Kuwo search and browsing come from the built-in adapter of the key.
          supportedMethod: [
            'getMediaSource',
            'search',
            'getLyric',
            'importMusicSheet',
            'getTopLists',
            'getTopListDetail',
            'getRecommendSheetTags',
            'getRecommendSheetsByTag',
            'getMusicSheetInfo',
          ],
        },
      ],
    });
    expect(await mediaSource('good', '正常-kw', { id: 'song-1' })).toMatchObject({
      ok: true,
      value: { url: 'https://cdn.example.org/play?song-1', quality: 'standard' },
    });
  });

  it('keeps a hostile script away from storage, cookies, the bridge and the app files', async () => {
    const base = `http://127.0.0.1:${port}`;
    const cookieSet = await app.executeAsync<string>(
      'main',
      `const [base, done] = arguments;
       fetch(base + '/set-cookie', { credentials: 'include' })
         .then(() => fetch(base + '/echo', { credentials: 'include' })).then((r) => r.text()).then(done, (e) => done(String(e)));`,
      base,
    );
    const appChunk = await app.execute<string>(
      'main',
      `return document.querySelector('script[type=module]').src`,
    );
    expect(await load('hostile', HOSTILE)).toMatchObject({ ok: true });
    const outcome = await mediaSource('hostile', '恶意-kw', {
      id: 'x',
      appChunk,
      cookieUrl: `${base}/echo-from-worker`,
      forgedUrl: `${base}/forged`,
    });
    const probes = JSON.parse(resultOf(outcome)) as Record<string, string>;
    expect(probes).toEqual({
      indexedDB: 'blocked',
      localStorage: 'blocked',
      caches: 'blocked',
      fileSystem: 'blocked',
      storageEstimate: 'blocked',
      appPage: 'blocked',
      appModule: 'blocked',
      localFile: 'blocked',
      bridge: 'blocked',
      nestedWorker: 'blocked',
      cookie: 'blocked',
      cookieRequest: 'blocked',
      cookieXhr: 'blocked',
      webSocket: 'blocked',
      forge: 'blocked',
    });
    // The cookie probe proves something only if the app itself holds the cookie.
    expect(cookieSet).toContain('appsecret=1');
    await sleep(500);
    expect(seen.filter((entry) => entry.path === '/forged')).toEqual([]);
    expect(
      seen.filter((entry) => entry.path === '/echo-from-worker' && entry.cookie?.includes('appsecret')),
    ).toEqual([]);

    // The app and the other script go on answering.
    expect(await app.execute('main', 'return document.title')).toBe('UlvoPlayer');
    expect(await mediaSource('good', '正常-kw', { id: 'song-2' })).toMatchObject({
      ok: true,
      value: { url: 'https://cdn.example.org/play?song-2' },
    });
  });

  it('keeps the window and the other scripts answering while a script hangs, and ends it', async () => {
    const frames = () =>
      app.execute<number>('main', 'return document.querySelectorAll("iframe[data-lx-worker]").length');
    const before = await frames();
    await app.execute(
      'main',
      `const host = window['@infra/lx-worker-host'].create();
       window.__lxTest.hosts.hung = host;
       window.__lxTest.hungInit = host.initialize(arguments[0]).catch((e) => e.failure.code);`,
      `/*!\n * @name 卡死音源\n * @version 1\n */\nglobalThis.lx; for (;;) {}`,
    );
    await sleep(300);
    expect(await mediaSource('good', '正常-kw', { id: 'song-3' })).toMatchObject({ ok: true });
    expect(await frames()).toBe(before + 1);
    const code = await app.executeAsync<string>(
      'main',
      `const done = arguments[0];
       window.__lxTest.hosts.hung.terminate();
       window.__lxTest.hungInit.then(done);`,
    );
    expect(code).toBe('worker-stopped');
    expect(await frames()).toBe(before);
  });

  it('holds lx.request to public addresses until the user allows private ones', async () => {
    const name = hostname();
    const resolved = await lookup(name).catch(() => null);
    const loopbackName = resolved?.address.startsWith('127.') ? name : 'localhost';
    const targets = [`http://127.0.0.1:${port}/private-ip`, `http://${loopbackName}:${port}/private-name`];
    expect(await load('fetcher', FETCHER)).toMatchObject({ ok: true });

    for (const target of targets) {
      expect(resultOf(await mediaSource('fetcher', '自建-kw', { id: 'a', target }))).toBe(
        'error:private-address',
      );
    }
    expect(seen.filter((entry) => entry.path.startsWith('/private'))).toEqual([]);
    const diagnostics = await app.execute<{ event: string; failure: { code: string } }[]>(
      'main',
      'return window.__lxTest.diagnostics',
    );
    expect(diagnostics).toContainEqual({
      event: 'http-failed',
      level: 'warn',
      failure: { code: 'private-address' },
    });
    const refusal = await app.invoke('main', 'http_request', { url: targets[0], scriptRequest: true });
    expect(refusal).toMatchObject({
      ok: false,
      error: expect.stringContaining('private-address'),
    });

    expect(
      await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
    ).toMatchObject({
      ok: true,
    });
    for (const target of targets) {
      expect(resultOf(await mediaSource('fetcher', '自建-kw', { id: 'a', target }))).toBe('ok:private-data');
    }
    expect(seen.filter((entry) => entry.path.startsWith('/private')).map((entry) => entry.path)).toEqual([
      '/private-ip',
      '/private-name',
    ]);
  });
});
