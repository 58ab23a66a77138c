import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, startApp, waitFor } from '../harness';

// Scripts written for the LX scripting API, run by the real main window's worker host; the
// server on this machine stands in for the services they talk to.
let app: RunningApp;
let server: Server;
let port: number;
let ipv6 = false;
const seen: { path: string; body: string; closed: boolean }[] = [];

// Every byte value, in an order that a lost, doubled or re-encoded byte would show.
const BYTES = Buffer.from(Array.from({ length: 3_000_000 }, (_, i) => (i * 7 + (i >> 8)) & 255));
const LONG_JSON = JSON.stringify({
  list: Array.from({ length: 20_000 }, (_, i) => ({ id: i, name: '歌曲' + i })),
});

function handle(request: IncomingMessage, response: ServerResponse) {
  const entry = { path: request.url ?? '', body: '', closed: false };
  seen.push(entry);
  request.on('data', (chunk: Buffer) => (entry.body += chunk.toString()));
  response.on('close', () => (entry.closed = true));
  request.on('end', () => {
    const path = entry.path;
    if (path === '/stall') return; // answers never: only a cancellation ends it
    if (path === '/jump')
      return void response.writeHead(302, { Location: `http://127.0.0.1:${port}/landed` }).end();
    if (path === '/bytes')
      return void response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(BYTES);
    if (path === '/long-json')
      return void response.writeHead(200, { 'Content-Type': 'application/json' }).end(LONG_JSON);
    if (path.startsWith('/weapi') || path.startsWith('/eapi'))
      return void response
        .writeHead(200, { 'Content-Type': 'application/json' })
        .end(JSON.stringify({ code: 200, data: [{ url: `https://cdn.example.org${path}.mp3` }] }));
    response.writeHead(200, { 'Content-Type': 'text/plain' }).end('reached');
  });
}

// Listening on both loopbacks when the machine has IPv6, so that [::1] can be reached too.
async function listen(target: Server): Promise<number> {
  const on = (host: string) =>
    new Promise<void>((resolve, reject) => {
      target.once('error', reject);
      target.listen(0, host, () => {
        target.off('error', reject);
        resolve();
      });
    });
  try {
    await on('::');
    ipv6 = true;
  } catch {
    await on('127.0.0.1');
  }
  return (target.address() as AddressInfo).port;
}

beforeAll(async () => {
  server = createServer(handle);
  port = await listen(server);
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
     window.__lxApi ??= { hosts: {}, calls: {} };
     const host = window['@infra/lx-worker-host'].create();
     window.__lxApi.hosts[name] = host;
     answer(host.initialize(code));`,
    name,
    code,
  );
}

function mediaSource(name: string, item: Record<string, unknown>): Promise<Outcome> {
  return app.executeAsync<Outcome>(
    'main',
    `${settle}
     const [name, item] = arguments;
     const host = window.__lxApi.hosts[name];
     answer(host.callMethod(host.delegates[0].platform, 'getMediaSource', [item, 'standard']));`,
    name,
    item,
  );
}

function addressOf(outcome: Outcome): string {
  if (!outcome.ok) throw new Error(`call failed: ${JSON.stringify(outcome.error)}`);
  return (outcome.value as { url: string }).url;
}

function resultOf(outcome: Outcome): string {
  return decodeURIComponent(new URL(addressOf(outcome)).hash.slice(1));
}

function script(name: string, handler: string): string {
  return `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send, request, utils } = globalThis.lx;
on(EVENT_NAMES.request, ${handler});
send(EVENT_NAMES.inited, { sources: { wy: { name: '${name}', type: 'music', actions: ['musicUrl'] } } });`;
}

const answerWith = `(text) => 'https://result.example.org/#' + encodeURIComponent(text)`;

async function allowPrivateNetwork(allowed: boolean) {
  expect(
    await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': allowed } }),
  ).toMatchObject({ ok: true });
}

function openssl(cipher: string, data: string, key: string, iv?: string): Buffer {
  const hex = (text: string) => Buffer.from(text).toString('hex');
  const args = ['enc', `-${cipher}`, '-K', hex(key), ...(iv ? ['-iv', hex(iv)] : [])];
  return execFileSync('openssl', args, { input: Buffer.from(data) });
}

describe('scripts written for the LX scripting API', () => {
  it('keeps fetch and XMLHttpRequest off private addresses until the user allows them', async () => {
    const PROBE = script(
      '探测音源',
      `async ({ info }) => {
        const results = [];
        for (const target of info.musicInfo.targets) {
          const viaFetch = await fetch(target).then((r) => r.text(), (e) => 'refused');
          const viaXhr = await new Promise((resolve) => {
            const xhr = new XMLHttpRequest();
            xhr.open('GET', target);
            xhr.onload = () => resolve(xhr.responseText);
            xhr.onerror = () => resolve('refused');
            xhr.send();
          });
          results.push(viaFetch + '/' + viaXhr);
        }
        return (${answerWith})(JSON.stringify(results));
      }`,
    );
    const reachable = [
      `http://127.0.0.1:${port}/ip`,
      `http://localhost:${port}/name`,
      `http://2130706433:${port}/decimal`,
      `http://0x7f000001:${port}/hex`,
      `http://0177.0.0.1:${port}/octal`,
      ...(ipv6 ? [`http://[::1]:${port}/v6`, `http://[::ffff:127.0.0.1]:${port}/mapped`] : []),
    ];
    const unroutable = [
      `http://LOCALHOST.:${port}/dotted`,
      `http://192.0.2.1:${port}/test-net`,
      `http://10.0.0.1:${port}/private`,
      `http://[fd00::1]:${port}/ula`,
      `http://169.254.169.254:${port}/link-local`,
    ];
    expect(await load('probe', PROBE)).toMatchObject({ ok: true });

    await allowPrivateNetwork(false);
    const targets = [...reachable, ...unroutable];
    const refused = JSON.parse(resultOf(await mediaSource('probe', { id: '1', targets }))) as string[];
    expect(refused).toEqual(targets.map(() => 'refused/refused'));
    expect(seen.filter((entry) => entry.path !== '/stall')).toEqual([]);

    await allowPrivateNetwork(true);
    const allowed = JSON.parse(
      resultOf(await mediaSource('probe', { id: '2', targets: reachable })),
    ) as string[];
    expect(allowed).toEqual(reachable.map(() => 'reached/reached'));
    expect(seen.map((entry) => entry.path).sort()).toEqual(
      reachable.flatMap((target) => [new URL(target).pathname, new URL(target).pathname]).sort(),
    );
  });

  it('receives a large binary answer byte for byte and a long JSON text parsed, in one call', async () => {
    const LARGE = script(
      '大包音源',
      `({ info }) => new Promise((resolve, reject) => {
        const base = info.musicInfo.base;
        request(base + '/bytes', { responseType: 'binary' }, (err, resp, bytes) => {
          if (err) return reject(err);
          request(base + '/long-json', {}, (err2, resp2, json) => {
            if (err2) return reject(err2);
            const digest = utils.crypto.md5(bytes);
            resolve((${answerWith})([Buffer.isBuffer(bytes), bytes.length, digest, json.list.length, json.list[19999].name].join(' ')));
          });
        });
      })`,
    );
    await allowPrivateNetwork(true);
    expect(await load('large', LARGE)).toMatchObject({ ok: true });
    const md5 = createHash('md5').update(BYTES).digest('hex');
    expect(resultOf(await mediaSource('large', { id: 'l1', base: `http://127.0.0.1:${port}` }))).toBe(
      `true 3000000 ${md5} 20000 歌曲19999`,
    );
  });

  it('runs a handler that opens with console.group and uses the rest of the console', async () => {
    const GROUPED = script(
      '分组音源',
      `({ info }) => {
        console.group('请求');
        console.groupCollapsed('细节');
        console.table([{ id: info.musicInfo.songmid }]);
        console.dir(info, { depth: 1 });
        console.time('t');
        console.count();
        console.assert(info.musicInfo.songmid, 'no id');
        console.timeEnd('t');
        console.groupEnd();
        console.groupEnd();
        return (${answerWith})('grouped:' + info.musicInfo.songmid);
      }`,
    );
    expect(await load('grouped', GROUPED)).toMatchObject({ ok: true });
    expect(resultOf(await mediaSource('grouped', { id: 'g1' }))).toBe('grouped:g1');
  });

  it('sends NetEase-style bodies encrypted with aesEncrypt as openssl encrypts them', async () => {
    const key = 'synthetic-key-16';
    const iv = 'initial-vector16';
    const NETEASE = script(
      '加密音源',
      `({ info }) => new Promise((resolve, reject) => {
        const text = JSON.stringify({ ids: '[' + info.musicInfo.songmid + ']', br: 320000 });
        const params = utils.crypto.aesEncrypt(text, 'aes-128-cbc', '${key}', '${iv}').toString('base64');
        const eparams = utils.crypto.aesEncrypt(text, 'aes-128-ecb', '${key}').toString('hex').toUpperCase();
        request(info.musicInfo.base + '/weapi', { method: 'POST', form: { params } }, (err) => {
          if (err) return reject(err);
          request(info.musicInfo.base + '/eapi', { method: 'POST', form: { params: eparams } }, (err2, resp, body) => {
            if (err2) return reject(err2);
            resolve(body.data[0].url);
          });
        });
      })`,
    );
    expect(await load('netease', NETEASE)).toMatchObject({ ok: true });
    seen.length = 0;
    expect(addressOf(await mediaSource('netease', { id: '347230', base: `http://127.0.0.1:${port}` }))).toBe(
      'https://cdn.example.org/eapi.mp3',
    );
    const plain = JSON.stringify({ ids: '[347230]', br: 320000 });
    const body = (path: string) => new URLSearchParams(seen.find((entry) => entry.path === path)!.body);
    expect(body('/weapi').get('params')).toBe(openssl('aes-128-cbc', plain, key, iv).toString('base64'));
    expect(body('/eapi').get('params')).toBe(
      openssl('aes-128-ecb', plain, key).toString('hex').toUpperCase(),
    );
  });

  it('reads the location of a redirect it asked not to follow, with lx.request and fetch', async () => {
    const REDIRECTS = script(
      '跳转音源',
      `async ({ info }) => {
        const viaRequest = await new Promise((resolve) =>
          request(info.musicInfo.jump, { follow_max: 0 }, (err, resp) =>
            resolve(err ? 'error:' + err.message : resp.statusCode + ' ' + resp.headers.location)));
        const viaFetch = await fetch(info.musicInfo.jump, { redirect: 'manual' })
          .then((r) => r.status + ' ' + r.headers.get('location'));
        const followed = await new Promise((resolve) =>
          request(info.musicInfo.jump, {}, (err, resp, body) => resolve(resp.statusCode + ' ' + body)));
        return (${answerWith})([viaRequest, viaFetch, followed].join('|'));
      }`,
    );
    expect(await load('redirects', REDIRECTS)).toMatchObject({ ok: true });
    seen.length = 0;
    const landed = `http://127.0.0.1:${port}/landed`;
    expect(resultOf(await mediaSource('redirects', { id: 'r', jump: `http://127.0.0.1:${port}/jump` }))).toBe(
      `302 ${landed}|302 ${landed}|200 reached`,
    );
    // Only the request that follows by default reached the target.
    expect(seen.filter((entry) => entry.path === '/landed')).toHaveLength(1);
  });

  it('cancels a request made after an await together with its call', async () => {
    const AWAITING = script(
      '等待音源',
      `async ({ info }) => {
        await new Promise((resolve) => setTimeout(resolve, 10));
        await Promise.resolve();
        return new Promise((resolve) => request(info.musicInfo.stall, {}, () => resolve(null)));
      }`,
    );
    expect(await load('awaiting', AWAITING)).toMatchObject({ ok: true });
    seen.length = 0;
    await app.execute(
      'main',
      `const [stall] = arguments;
       const host = window.__lxApi.hosts.awaiting;
       const controller = new AbortController();
       window.__lxApi.controller = controller;
       window.__lxApi.awaited = host
         .callMethod(host.delegates[0].platform, 'getMediaSource', [{ id: 's', stall }, 'standard'], 20000, controller.signal)
         .then(() => 'answered', (e) => e.failure.code);`,
      `http://127.0.0.1:${port}/stall`,
    );
    const stalled = await waitFor('the stalled request to reach the server', () =>
      seen.find((entry) => entry.path === '/stall'),
    );
    expect(stalled.closed).toBe(false);
    const code = await app.executeAsync<string>(
      'main',
      `const done = arguments[0];
       window.__lxApi.controller.abort();
       window.__lxApi.awaited.then(done);`,
    );
    expect(code).toBe('cancelled');
    await waitFor('the host to drop the cancelled request', () => stalled.closed);
  });
});
