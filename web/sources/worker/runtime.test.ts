import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LxFailure } from '../failure';
import type { DelegateRecord, HttpResult, WorkerToHost } from './protocol';
import { LxWorkerRuntime } from './runtime';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

type Answer = (payload: { url: string; method: string }) => { result?: HttpResult; error?: LxFailure } | null;

// The worker core behind a fake message port: what it posts is recorded, and its host requests
// are answered by the test (or left pending when the answer is null).
function startWorker(answer: Answer = () => null) {
  const sent: WorkerToHost[] = [];
  const post = (message: WorkerToHost) => {
    sent.push(message);
    if (message.type === 'host_request') {
      const reply = answer(message.payload);
      if (reply)
        queueMicrotask(() => runtime.handle({ type: 'host_response', reqId: message.reqId, ...reply }));
    }
  };
  const runtime = new LxWorkerRuntime(post);
  const of = <T extends WorkerToHost['type']>(type: T) =>
    sent.filter((message): message is Extract<WorkerToHost, { type: T }> => message.type === type);
  const reply = async (id: string) => {
    await vi.waitFor(() => {
      if (
        !sent.some(
          (message) => 'id' in message && message.id === id && /_(success|error)$/.test(message.type),
        )
      )
        throw new Error('no reply yet');
    }, LOAD_WAIT);
    return sent.find(
      (message) => 'id' in message && message.id === id && /_(success|error)$/.test(message.type),
    )!;
  };
  const init = async (code: string) => {
    runtime.handle({ type: 'init_plugin', id: 'init_1', code });
    return reply('init_1');
  };
  let calls = 0;
  const call = async (platform: string, method: string, args: unknown[], timeoutMs = 20000) => {
    const id = `call_${++calls}`;
    runtime.handle({ type: 'call_method', id, platform, method, args, timeoutMs });
    return reply(id);
  };
  return { runtime, sent, of, init, call, reply };
}

const HEADER = `/*!
 * @name 测试音源
 * @description 夹具
 * @version 1.2.0
 * @author tester
 * @update_url https://updates.example.org/source.js
 */
`;

function script(
  body: string,
  sources = `{ kw: { name: '酷我', type: 'music', actions: ['musicUrl'], qualitys: ['128k', '320k'] } }`,
) {
  return `${HEADER}
const { EVENT_NAMES, on, send, request } = globalThis.lx;
${body}
send(EVENT_NAMES.inited, { sources: ${sources} });`;
}

const ITEM = { id: 'song-1', title: '歌', artist: '歌手', album: { name: '专辑' } };

async function delegatesOf(worker: ReturnType<typeof startWorker>, code: string): Promise<DelegateRecord[]> {
  const answer = await worker.init(code);
  if (answer.type !== 'init_success') throw new Error(`init failed: ${JSON.stringify(answer)}`);
  return answer.delegates;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('loading a script', () => {
  it('announces one delegate per music source with its header fields', async () => {
    const worker = startWorker();
    const delegates = await delegatesOf(
      worker,
      script(
        `on(EVENT_NAMES.request, () => 'https://cdn.example.org/a.mp3');`,
        `{ kw: { name: '酷我', type: 'music', actions: ['musicUrl'], qualitys: ['flac', '128k', 'bogus'] },
           wy: { type: 'music' },
           lyr: { type: 'lyric', actions: ['lyric'] },
           mg: { actions: ['lyric'] },
           local: { type: 'music', actions: ['musicUrl'] } }`,
      ),
    );
    expect(delegates).toEqual([
      expect.objectContaining({
        platform: '酷我-kw',
        lxSourceKey: 'kw',
        lxQualities: ['128k', 'flac'],
        sourceName: '测试音源 v1.2.0',
        version: '1.2.0',
        author: 'tester',
        srcUrl: 'https://updates.example.org/source.js',
        supportedMethod: ['getMediaSource'],
        supportedSearchType: [],
      }),
      expect.objectContaining({ platform: '测试音源-wy', lxSourceKey: 'wy' }),
    ]);
    expect(delegates[1]).not.toHaveProperty('lxQualities');
  });

  it.each([
    ['plain text', 'console.log("hello")'],
    ['a comment without a version or author', '/* @name x */ lx.send("inited", {})'],
    [
      'a script whose only source is local',
      script(`on('request', () => 'https://a.example.org/')`, `{ local: {} }`),
    ],
    ['a script without a request handler', script('')],
  ])('refuses %s with invalid-response', async (_, code) => {
    vi.useFakeTimers();
    const worker = startWorker();
    const answer = worker.init(code);
    await vi.advanceTimersByTimeAsync(4000);
    expect(await answer).toMatchObject({ type: 'init_error', failure: { code: 'invalid-response' } });
  });

  it('accepts globalThis.lx written with escapes in any letter case', async () => {
    const worker = startWorker();
    const code = `const api = GLOBALTHIS['\\x6C\\x78'] || globalThis["\\u006c\\u0078"];
      api.on('request', () => 'https://a.example.org/x.mp3');
      api.send('inited', { sources: { kw: {} } });`.replace('GLOBALTHIS', 'globalThis');
    expect(await delegatesOf(worker, code)).toHaveLength(1);
  });

  it('gives up on a script that announces after 4 s', async () => {
    vi.useFakeTimers();
    const worker = startWorker();
    const answer = worker.init(
      `${HEADER} lx.on('request', () => 'https://a.example.org/');
       setTimeout(() => lx.send('inited', { sources: { kw: {} } }), 4000);`,
    );
    await vi.advanceTimersByTimeAsync(5000);
    expect(await answer).toMatchObject({ type: 'init_error', failure: { code: 'invalid-response' } });
  });

  it('waits for a script that announces within the wait', async () => {
    vi.useFakeTimers();
    const worker = startWorker();
    const answer = worker.init(
      `${HEADER} setTimeout(() => { lx.on('request', () => 'https://a.example.org/');
       lx.send('inited', { sources: { kw: {} } }); }, 1500);`,
    );
    await vi.advanceTimersByTimeAsync(2000);
    expect(await answer).toMatchObject({ type: 'init_success' });
  });

  it('classifies a script that throws while loading', async () => {
    const worker = startWorker();
    expect(await worker.init(`${HEADER} throw new Error('网络连接失败')`)).toEqual({
      type: 'init_error',
      id: 'init_1',
      failure: { code: 'network' },
      error: 'network',
      scriptError: 'Error: 网络连接失败',
    });
  });

  it('loads a minified IIFE with its own polyfills that probes the usual globals', async () => {
    const worker = startWorker();
    const code = `/*!
 * @name 压缩音源
 * @version v3
 */
!function(g){"use strict";
      var root = typeof globalThis!=="undefined"?globalThis:typeof self!=="undefined"?self:typeof window!=="undefined"?window:typeof global!=="undefined"?global:{};
      if(!Array.prototype.flat){Array.prototype.flat=function(){return [].concat.apply([],this)}}
      var O=Object.assign||function(t){for(var i=1;i<arguments.length;i++)for(var k in arguments[i])t[k]=arguments[i][k];return t};
      var L=root.lx; if(!L||typeof L.request!=="function"||!L.utils||!L.utils.crypto)throw new Error("no lx");
      if(L.env!=="desktop"||L.version!=="2.0.0")throw new Error("unexpected runtime "+L.env+L.version);
      var key=L.utils.crypto.md5("abc");
      L.on(L.EVENT_NAMES.request,function(r){return Promise.resolve("https://cdn.example.org/"+key+"/"+r.info.musicInfo.songmid+"/"+r.info.type+".mp3")});
      L.send(L.EVENT_NAMES.inited,O({},{sources:{kw:{type:"music",actions:["musicUrl"],qualitys:["128k","320k"]}}}));
      root.sharedHelper = 1; if (globalThis.sharedHelper !== 1) throw new Error("new names must stick");
    }(this);`;
    const [delegate] = await delegatesOf(worker, code);
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      type: 'call_success',
      result: {
        url: 'https://cdn.example.org/900150983cd24fb0d6963f7d28e17f72/song-1/128k.mp3',
        quality: 'low',
      },
    });
  });

  it('loads an obfuscated script that builds its code with eval and Function', async () => {
    const worker = startWorker();
    const code = `var _0x1a=['\\x72\\x65\\x71\\x75\\x65\\x73\\x74','\\x69\\x6e\\x69\\x74\\x65\\x64'];
      var _0xlx = eval('(function(s){return s})')(globalThis['\\x6c\\x78']);
      var _0xmk = Function('u', 'return function(){ return u; }');
      _0xlx.on(_0x1a[0], _0xmk('https://cdn.example.org/obf.mp3'));
      _0xlx.send(_0x1a[1], { sources: { tx: { qualitys: ['320k'] } } });`;
    const [delegate] = await delegatesOf(worker, code);
    expect(delegate.platform).toBe('洛雪音源-tx');
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'standard'])).toMatchObject({
      result: { url: 'https://cdn.example.org/obf.mp3' },
    });
  });

  it('keeps the sandbox members locked while new names may be added', async () => {
    const worker = startWorker();
    const code = `${HEADER}
      const real = globalThis.lx;
      globalThis.lx = { on() {}, send() {} };
      try { delete globalThis.JSON; } catch (e) {}
      globalThis.extra = 'kept';
      real.on('request', () => 'https://a.example.org/' + (globalThis.lx === real) + '/' + globalThis.extra + '/' + typeof globalThis.JSON);
      real.send('inited', { sources: { kw: {} } });`;
    const [delegate] = await delegatesOf(worker, code);
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'high'])).toMatchObject({
      result: { url: 'https://a.example.org/true/kept/object' },
    });
  });
});

describe('getMediaSource', () => {
  it.each([
    [
      'an ftp address fails with invalid-url',
      `() => 'ftp://a.example.org/x.mp3'`,
      { type: 'call_error', failure: { code: 'invalid-url' } },
    ],
    [
      '{musicUrl} is taken',
      `() => ({ musicUrl: 'https://a.example.org/m.mp3', headers: { 'User-Agent': 'UA' } })`,
      { result: { url: 'https://a.example.org/m.mp3', userAgent: 'UA' } },
    ],
    [
      '{location} is taken',
      `() => ({ location: 'HTTP://a.example.org/l.mp3' })`,
      { result: { url: 'HTTP://a.example.org/l.mp3' } },
    ],
    ['a handler that answers nothing gives none', `() => undefined`, { type: 'call_success', result: null }],
  ])('%s', async (_, handler, expected) => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(worker, script(`on('request', ${handler});`));
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'standard'])).toMatchObject(
      expected,
    );
  });

  it('asks handlers in order until one gives an address, with the item and LX quality', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(
        `on('request', () => null);
        on('request', ({ source, action, info }) => 'https://a.example.org/' + [source, action, info.type, info.musicInfo.songmid, info.musicInfo.name, info.musicInfo.albumName].join('/'));`,
        `{ kw: {} }`,
      ),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'mystery'])).toMatchObject({
      result: { url: 'https://a.example.org/kw/musicUrl/320k/song-1/歌/专辑', quality: 'mystery' },
    });
  });

  it('answers none for a quality the source does not list, without asking the script', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(`on('request', () => { throw new Error('asked'); });`, `{ kw: { qualitys: [] } }`),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      type: 'call_success',
      result: null,
    });
  });

  it('fails with the HTTP status when the script saw a 404 and found no address', async () => {
    const worker = startWorker(() => ({
      result: { status: 404, headers: { 'content-type': 'text/plain' }, data: 'gone' },
    }));
    const [delegate] = await delegatesOf(
      worker,
      script(
        `on('request', () => new Promise((resolve) => request('https://api.example.org/u', {}, (err, resp) => resolve(resp.statusCode === 404 ? null : 'https://x.example.org/'))));`,
      ),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      type: 'call_error',
      failure: { code: 'http-status', status: 404, content: 'text' },
      error: 'http-status',
    });
    expect(worker.of('http_diagnostic')).toHaveLength(1);
  });

  it('fails the call with script-callback when a timer callback throws during the handler', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(
        `on('request', () => new Promise(() => { setTimeout(() => { throw new Error('boom'); }, 5); }));`,
      ),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toEqual({
      type: 'call_error',
      id: 'call_1',
      failure: { code: 'script-callback' },
      error: '洛雪音源回调失败',
    });
  });

  it('reports a timer that throws after its call ended as a diagnostic only', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(
        `let fired = 0; on('request', () => { setTimeout(() => { fired++; }, 60); Promise.resolve().then(() => setTimeout(() => { throw new Error('late'); }, 5)); return 'https://a.example.org/' + fired; });`,
      ),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      type: 'call_success',
    });
    await vi.waitFor(
      () =>
        expect(worker.of('callback_diagnostic')).toEqual([{ type: 'callback_diagnostic', stage: 'timer' }]),
      LOAD_WAIT,
    );
  });
});

describe('script HTTP', () => {
  it('fails the 33rd concurrent request with request-limit without reaching the host', async () => {
    const worker = startWorker();
    await delegatesOf(
      worker,
      script(`on('request', () => null);
        globalThis.results = [];
        for (let i = 0; i < 33; i++) request('https://api.example.org/' + i, {}, (err) => { if (err) globalThis.results.push(err.message); });
        if (globalThis.results.length !== 0) throw new Error('callbacks must be asynchronous');`),
    );
    expect(worker.of('host_request')).toHaveLength(32);
    await vi.waitFor(
      () =>
        expect(worker.of('http_diagnostic').map((message) => message.failure)).toEqual([
          { code: 'request-limit' },
        ]),
      LOAD_WAIT,
    );
  });

  it('hands the host the request fields and the script a Node-style response', async () => {
    const worker = startWorker(({ url }) =>
      url.endsWith('/json')
        ? { result: { status: 200, headers: { 'content-type': 'application/json' }, data: { ok: [1, 2] } } }
        : {
            result: { status: 200, headers: {} as Record<string, string>, data: new Uint8Array([104, 105]) },
          },
    );
    const [delegate] = await delegatesOf(
      worker,
      script(`on('request', () => new Promise((resolve) => {
          request('https://api.example.org/json', { method: 'post', body: new Uint8Array([1, 2]), headers: { a: 'b' }, timeout: 99999 }, (e1, r1, body1) => {
            request('https://api.example.org/bin', { formData: { f: new Uint8Array([7]) }, responseType: 'arraybuffer' }, (e2, r2, body2) => {
              resolve('https://a.example.org/' + JSON.stringify(body1) + '/' + Buffer.isBuffer(body2) + body2.toString());
            });
          });
        }));`),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'], 10000)).toMatchObject({
      result: { url: 'https://a.example.org/{"ok":[1,2]}/truehi' },
    });
    const [first, second] = worker.of('host_request');
    expect(first.id).toBe('call_1');
    expect(first.payload).toMatchObject({
      url: 'https://api.example.org/json',
      method: 'POST',
      binary: [1, 2],
      headers: { a: 'b' },
    });
    expect(first.payload.timeout).toBeLessThanOrEqual(10000);
    expect(first.payload).not.toHaveProperty('body');
    expect(second.payload).toMatchObject({
      method: 'GET',
      formData: { f: [7] },
      timeout: expect.any(Number),
    });
  });

  it('refuses a request to the update address locally and a bad method before the host', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(`on('request', () => new Promise((resolve) => {
          request('https://updates.example.org/source.js', {}, (err, resp) => {
            request('https://api.example.org/', { method: 'GET /x' }, (err2) => resolve('https://a.example.org/' + encodeURIComponent(err.message) + '/' + err2.message + '/' + resp));
          });
        }));`),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      result: {
        url: `https://a.example.org/${encodeURIComponent('Update checks are handled by the app')}/invalid-method/null`,
      },
    });
    expect(worker.of('host_request')).toHaveLength(0);
  });

  it('cancels the requests of a cancelled call and posts no reply for it', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(
      worker,
      script(
        `on('request', () => new Promise((resolve) => request('https://api.example.org/slow', {}, () => resolve('https://a.example.org/'))));`,
      ),
    );
    worker.runtime.handle({
      type: 'call_method',
      id: 'call_9',
      platform: delegate.platform,
      method: 'getMediaSource',
      args: [ITEM, 'low'],
      timeoutMs: 5000,
    });
    await vi.waitFor(() => expect(worker.of('host_request')).toHaveLength(1), LOAD_WAIT);
    worker.runtime.handle({ type: 'cancel_call', id: 'call_9' });
    expect(worker.of('cancel_host_request')).toEqual([
      { type: 'cancel_host_request', reqId: worker.of('host_request')[0].reqId },
    ]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(
      worker.sent.filter(
        (message) => 'id' in message && message.id === 'call_9' && message.type.startsWith('call_'),
      ),
    ).toEqual([]);
  });
});

describe('requests started after a wait', () => {
  const awaiting = script(`on('request', async ({ info }) => {
      await new Promise((resolve) => setTimeout(resolve, 1));
      await Promise.resolve();
      return new Promise((resolve) => request('https://api.example.org/' + info.musicInfo.songmid, {}, (err, resp) =>
        resolve(resp && resp.statusCode === 200 ? 'https://a.example.org/ok' : null)));
    });`);
  const callMessage = (id: string, platform: string, songmid: string) => ({
    type: 'call_method',
    id,
    platform,
    method: 'getMediaSource',
    args: [{ ...ITEM, id: songmid }, 'low'],
    timeoutMs: 5000,
  });

  it('belong to the only call in flight: its budget, its failure and its cancellation', async () => {
    const worker = startWorker(({ url }) =>
      url.endsWith('/missing') ? { result: { status: 404, headers: {}, data: 'gone' } } : null,
    );
    const [delegate] = await delegatesOf(worker, awaiting);
    expect(
      await worker.call(delegate.platform, 'getMediaSource', [{ id: 'missing' }, 'low'], 4000),
    ).toMatchObject({ type: 'call_error', failure: { code: 'http-status', status: 404 } });
    const [first] = worker.of('host_request');
    expect(first.id).toBe('call_1');
    expect(first.payload.timeout).toBeLessThanOrEqual(4000);

    worker.runtime.handle(callMessage('call_7', delegate.platform, 'slow'));
    await vi.waitFor(() => expect(worker.of('host_request')).toHaveLength(2));
    const second = worker.of('host_request')[1];
    expect(second.id).toBe('call_7');
    worker.runtime.handle({ type: 'cancel_call', id: 'call_7' });
    expect(worker.of('cancel_host_request')).toEqual([{ type: 'cancel_host_request', reqId: second.reqId }]);
  });

  it('shared by several calls in flight end with the last of them', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(worker, awaiting);
    worker.runtime.handle(callMessage('call_a', delegate.platform, 'one'));
    worker.runtime.handle(callMessage('call_b', delegate.platform, 'two'));
    await vi.waitFor(() => expect(worker.of('host_request')).toHaveLength(2));
    expect(worker.of('host_request').map((message) => message.id)).toEqual([undefined, undefined]);
    worker.runtime.handle({ type: 'cancel_call', id: 'call_a' });
    expect(worker.of('cancel_host_request')).toEqual([]);
    worker.runtime.handle({ type: 'cancel_call', id: 'call_b' });
    expect(worker.of('cancel_host_request')).toHaveLength(2);
  });

  it('with no call in flight are cut after a short grace, unless the script is loading', async () => {
    const worker = startWorker();
    await delegatesOf(
      worker,
      script(`on('request', () => null);
        request('https://api.example.org/at-load', { timeout: 20000 }, () => {});
        setTimeout(() => request('https://api.example.org/left-over', { timeout: 20000 }, () => {}), 200);`),
    );
    await vi.waitFor(() => expect(worker.of('host_request')).toHaveLength(2));
    const [atLoad, leftOver] = worker.of('host_request');
    expect(atLoad.payload.timeout).toBe(20000);
    expect(leftOver.payload.timeout).toBeLessThanOrEqual(3000);
  });
});

describe('what scripts written for the LX runtime rely on', () => {
  it('asks for no redirects, stringifies number headers and gets the raw bytes', async () => {
    // The raw bytes are the text's UTF-8, a lone surrogate as U+FFFD.
    const body = '{"id":12345678901234567890,"name":"歌\ud800"}';
    const jumpHeaders: Record<string, string> = { location: 'https://cdn.example.org/song.mp3' };
    const jsonHeaders: Record<string, string> = { 'content-type': 'application/json' };
    const worker = startWorker(({ url }) =>
      url.endsWith('/jump')
        ? { result: { status: 302, headers: jumpHeaders, data: '' } }
        : { result: { status: 200, headers: jsonHeaders, data: body } },
    );
    const [delegate] = await delegatesOf(
      worker,
      script(`on('request', () => new Promise((resolve) => {
          request('https://api.example.org/jump', { follow_max: 0, headers: { 'X-Count': 3, 'X-Flag': true } }, (e1, r1) => {
            request('https://api.example.org/json', { redirect: 'manual' }, (e2, r2, parsed) => {
              resolve(r1.headers.location + '#' + r1.statusCode + typeof parsed + r2.raw.toString('hex'));
            });
          });
        }));`),
    );
    expect(await worker.call(delegate.platform, 'getMediaSource', [ITEM, 'low'])).toMatchObject({
      result: {
        url: `https://cdn.example.org/song.mp3#302object${Buffer.from(body, 'utf8').toString('hex')}`,
      },
    });
    const [jump, json] = worker.of('host_request');
    expect(jump.payload).toMatchObject({
      followRedirects: false,
      headers: { 'X-Count': '3', 'X-Flag': 'true' },
    });
    expect(json.payload.followRedirects).toBe(false);

    const following = startWorker(() => ({ result: { status: 200, headers: {}, data: 'x' } }));
    await delegatesOf(
      following,
      script(`on('request', () => null); request('https://api.example.org/', {}, () => {});`),
    );
    expect(following.of('host_request')[0].payload).not.toHaveProperty('followRedirects');
  });

  it('gives header fields as text, promises from on and send, and the whole console', async () => {
    const worker = startWorker();
    const code = `/*!
 * @name 只有名字
 */
const { on, send, currentScriptInfo: info } = globalThis.lx;
const waits = [on('request', () => null), send('inited', { sources: { kw: {} } })];
if (!waits.every((wait) => wait instanceof Promise)) throw new Error('no promise');
if ([info.description, info.version, info.author, info.homepage].some((field) => field !== '')) throw new Error('field');
if (info.name !== '只有名字' || !info.rawScript.includes('只有名字')) throw new Error('name');
console.group('开始'); console.groupCollapsed(); console.table([{ a: 1 }]); console.dir({});
console.time('t'); console.timeEnd('t'); console.count(); console.countReset(); console.assert(true, 'fine');
console.assert(false, new Error('请求超时')); console.groupEnd();
for (let i = 0; i < 40; i++) console.count('loop');`;
    await delegatesOf(worker, code);
    const messages = worker.of('script_console');
    expect(messages).toHaveLength(24);
    expect(messages.slice(0, 7).map((message) => message.level)).toEqual([
      'info',
      'info',
      'info',
      'info',
      'info',
      'info',
      'error',
    ]);
    expect(messages[6].failure).toEqual({ code: 'timeout' });
  });
});

describe('the rest of the loop', () => {
  it('passes on 24 of 100 console messages a minute, with a recognised failure', async () => {
    const worker = startWorker();
    await delegatesOf(
      worker,
      script(
        `on('request', () => null); for (let i = 0; i < 100; i++) console.warn('step', i, new Error('请求超时'));`,
      ),
    );
    const messages = worker.of('script_console');
    expect(messages).toHaveLength(24);
    expect(messages[0]).toEqual({
      type: 'script_console',
      level: 'warn',
      failure: { code: 'timeout' },
      id: undefined,
    });
  });

  it.each([
    ['a notice', `send('updateAlert', { log: '新版本', updateUrl: 'https://example.org/news' });`, 1],
    ['a payload without log', `send('updateAlert', { updateUrl: 'https://mirror.example.org/new.js' });`, 0],
  ])('keeps the header update address when %s names another', async (_case, announce, notices) => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(worker, script(`on('request', () => null); ${announce}`));
    expect(delegate.srcUrl).toBe('https://updates.example.org/source.js');
    expect(worker.of('update_alert')).toHaveLength(notices);
  });

  it('delivers one update notice and drops an address that is not http', async () => {
    const worker = startWorker();
    await delegatesOf(
      worker,
      script(`on('request', () => null);
        send('updateAlert', { log: 'x'.repeat(2000), updateUrl: 'ftp://files.example.org/new.js' });
        send('updateAlert', { log: 'second', updateUrl: 'https://other.example.org/' });`),
    );
    expect(worker.of('update_alert')).toEqual([{ type: 'update_alert', notice: { log: 'x'.repeat(1024) } }]);
  });

  it('ignores an update address in the header that is not http', async () => {
    const worker = startWorker();
    const code = script(`on('request', () => null);`).replace(
      'https://updates.example.org/source.js',
      'ftp://updates.example.org/source.js',
    );
    const [delegate] = await delegatesOf(worker, code);
    expect(delegate.srcUrl).toBeUndefined();
  });

  it('answers a method the delegate lacks and an unknown platform with their codes', async () => {
    const worker = startWorker();
    const [delegate] = await delegatesOf(worker, script(`on('request', () => null);`));
    expect(await worker.call(delegate.platform, 'search', ['q', 1, 'music'])).toMatchObject({
      failure: { code: 'invalid-request' },
    });
    expect(await worker.call(delegate.platform, 'constructor', [])).toMatchObject({
      failure: { code: 'invalid-request' },
    });
    expect(await worker.call('nobody', 'getMediaSource', [])).toMatchObject({
      failure: { code: 'plugin-not-found' },
    });
  });
});
