import { afterEach, describe, expect, it, vi } from 'vitest';
import { LxRuntimeError } from '../failure';
import { LxWorkerRuntime, type HostToWorker } from '../worker';
import type { WorkerChannel } from './channel';
import { LxWorkerHost, type HostBridge, type WorkerDiagnostic } from './worker-host';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

type Invoked = { command: string; args: Record<string, unknown> };

// A bridge whose http_request answers come from the test; requests stay open until answered.
function fakeBridge(
  answer: (args: Record<string, unknown>) => Promise<unknown> = () => new Promise(() => undefined),
) {
  const invoked: Invoked[] = [];
  const bridge: HostBridge = {
    available: () => true,
    invoke: (command, args) => {
      invoked.push({ command, args });
      return command === 'http_request' ? answer(args) : Promise.resolve(null);
    },
  };
  return { bridge, invoked };
}

// The channel the test plays the worker on: it sees what the host posts and forges what it likes.
function scriptedChannel() {
  const posted: HostToWorker[] = [];
  let listener: (data: unknown) => void = () => undefined;
  let onError: () => void = () => undefined;
  const channel: WorkerChannel = {
    post: (message) => void posted.push(message),
    onMessage: (next) => void (listener = next),
    onError: (next) => void (onError = next),
    terminate: vi.fn(),
  };
  return { channel, posted, emit: (data: unknown) => listener(data), crash: () => onError() };
}

// A real worker core on the far side of the channel, with structured copies as a port makes.
function coreChannel(): WorkerChannel {
  let listener: (data: unknown) => void = () => undefined;
  const runtime = new LxWorkerRuntime((message) => {
    const copy = structuredClone(message);
    queueMicrotask(() => listener(copy));
  });
  return {
    post: (message, transfer = []) => {
      const copy = structuredClone(message, { transfer });
      queueMicrotask(() => runtime.handle(copy));
    },
    onMessage: (next) => void (listener = next),
    onError: () => undefined,
    terminate: () => undefined,
  };
}

const SCRIPT = `/*!
 * @name 宿主测试
 * @version 1
 */
const { on, send, request } = globalThis.lx;
on('request', ({ info }) => new Promise((resolve, reject) => {
  request('https://api.example.org/url?id=' + info.musicInfo.songmid, { responseType: info.type === 'flac' ? 'arraybuffer' : undefined }, (err, resp, body) => {
    if (err) return reject(err);
    resolve(Buffer.isBuffer(body) ? 'https://cdn.example.org/bytes/' + body.length : body.url);
  });
}));
send('inited', { sources: { kw: { name: '酷我' }, qs: { name: '汽水' } } });`;

const ITEM = { id: 'abc', title: 't' };

afterEach(() => vi.useRealTimers());

describe('LxWorkerHost with a worker core', () => {
  it('initialises, calls and forwards the script HTTP to the host bridge', async () => {
    const { bridge, invoked } = fakeBridge(async (args) => {
      const options = args.options as Record<string, unknown>;
      if (options.responseType === 'arraybuffer')
        return { statusCode: 200, headers: {}, body: '', bytes: [1, 2, 3] };
      return {
        statusCode: 200,
        headers: { 'content-type': 'application/json' },
        body: '{"url":"https://cdn.example.org/a.mp3"}',
      };
    });
    const host = new LxWorkerHost({}, { channel: coreChannel, bridge });
    const delegates = await host.initialize(SCRIPT);
    expect(delegates.map((d) => d.platform)).toEqual(['酷我-kw', '汽水-qs']);
    expect(await host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'standard'])).toMatchObject({
      url: 'https://cdn.example.org/a.mp3',
      quality: 'standard',
    });
    expect(await host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'high'])).toMatchObject({
      url: 'https://cdn.example.org/bytes/3',
    });
    const [first] = invoked;
    expect(first.command).toBe('http_request');
    expect(first.args).toMatchObject({
      url: 'https://api.example.org/url?id=abc',
      requestId: `${host.requestScope}_req_1`,
      scriptRequest: true,
      options: { method: 'GET', timeout: 15000 },
    });
  });

  it('hands bodies kept apart by the host to the worker unread, bytes exact and text parsed there', async () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 31 + 7) & 255);
    const text = JSON.stringify({ url: 'https://cdn.example.org/' + 'x'.repeat(70_000) });
    const held = new Map<string, ArrayBuffer>([
      ['bin', bytes.slice().buffer],
      ['txt', new TextEncoder().encode(text).buffer],
    ]);
    const fetched: [string, number | undefined][] = [];
    const { bridge, invoked } = fakeBridge(async (args) => {
      const binary = (args.options as Record<string, unknown>).responseType === 'arraybuffer';
      return {
        statusCode: 200,
        headers: {},
        body: '',
        bodyKind: binary ? 'binary' : 'text',
        bodyTicket: binary ? 'bin' : 'txt',
        // Only the socket's port says how to fetch: a shell without one uses the app scheme.
        ...(binary ? { bodyPort: 4321 } : {}),
      };
    });
    bridge.fetchBody = async (ticket, port) => {
      fetched.push([ticket, port]);
      return held.get(ticket)!;
    };
    const host = new LxWorkerHost({}, { channel: coreChannel, bridge });
    await host.initialize(`/*!
 * @name 字节音源
 * @version 1
 */
const { on, send, request } = globalThis.lx;
on('request', ({ info }) => new Promise((resolve, reject) => {
  request('https://api.example.org/b', { responseType: info.type === 'flac' ? 'arraybuffer' : undefined }, (err, resp, body) => {
    if (err) return reject(err);
    if (!Buffer.isBuffer(body)) return resolve(body.url.slice(0, 30) + body.url.length);
    let sum = 0;
    for (let i = 0; i < body.length; i++) sum = (sum * 33 + body[i]) % 1000000007;
    resolve('https://cdn.example.org/' + body.length + '/' + sum + '/' + resp.raw.length);
  });
}));
send('inited', { sources: { kw: {} } });`);
    let sum = 0;
    for (const byte of bytes) sum = (sum * 33 + byte) % 1000000007;
    expect(await host.callMethod('字节音源-kw', 'getMediaSource', [ITEM, 'high'])).toMatchObject({
      url: `https://cdn.example.org/70000/${sum}/70000`,
    });
    expect(await host.callMethod('字节音源-kw', 'getMediaSource', [ITEM, 'standard'])).toMatchObject({
      url: 'https://cdn.example.org/xxxxxx' + (70_000 + 24),
    });
    expect(fetched).toEqual([
      ['bin', 4321],
      ['txt', undefined],
    ]);
    expect(invoked[0].args).toMatchObject({ bodyApart: true });
  });

  it("logs a script's own error with its message, and a refused request without one", async () => {
    const { bridge } = fakeBridge(() => Promise.reject(new Error('network')));
    const diagnostics: WorkerDiagnostic[] = [];
    const host = new LxWorkerHost(
      { onDiagnostic: (d) => diagnostics.push(d) },
      { channel: coreChannel, bridge },
    );
    await host.initialize(`/*!
 * @name 出错音源
 * @version 1
 */
const { on, send, request } = globalThis.lx;
on('request', ({ info }) => info.musicInfo.songmid === 'broken'
  ? info.musicInfo.missing.field
  : new Promise((resolve) => request('http://127.0.0.1/', {}, () => resolve(null))));
send('inited', { sources: { kw: {} } });`);
    await expect(
      host.callMethod('出错音源-kw', 'getMediaSource', [{ id: 'broken' }, 'standard']),
    ).rejects.toMatchObject({
      failure: { code: 'script-error' },
      scriptError: expect.stringMatching(/^TypeError: .*field/),
    });
    expect(diagnostics).toEqual([
      {
        event: 'script-error',
        level: 'warn',
        failure: { code: 'script-error' },
        message: expect.stringMatching(/^TypeError: .*field/),
      },
    ]);
    diagnostics.length = 0;
    await expect(
      host.callMethod('出错音源-kw', 'getMediaSource', [{ id: 'refused' }, 'standard']),
    ).rejects.toSatisfy((error: LxRuntimeError) => error.failure.code === 'network' && !error.scriptError);
    expect(diagnostics).toEqual([{ event: 'http-failed', level: 'warn', failure: { code: 'network' } }]);
  });

  it('cancels a call its caller aborts, with its requests at the host', async () => {
    const { bridge, invoked } = fakeBridge();
    const host = new LxWorkerHost({}, { channel: coreChannel, bridge });
    await host.initialize(SCRIPT);
    const controller = new AbortController();
    const call = host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'low'], undefined, controller.signal);
    await vi.waitFor(() => expect(invoked.map((i) => i.command)).toContain('http_request'), LOAD_WAIT);
    controller.abort();
    await expect(call).rejects.toMatchObject({ failure: { code: 'cancelled' } });
    expect(invoked.find((i) => i.command === 'cancel_http_request')?.args).toEqual({
      requestId: `${host.requestScope}_req_1`,
    });
  });

  it('ends a call that runs past its limit with timeout', async () => {
    vi.useFakeTimers();
    const { bridge } = fakeBridge();
    const host = new LxWorkerHost({}, { channel: coreChannel, bridge });
    await host.initialize(SCRIPT);
    const call = host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'low'], 60000);
    const outcome = expect(call).rejects.toMatchObject({ failure: { code: 'timeout' } });
    await vi.advanceTimersByTimeAsync(20001);
    await outcome;
  });

  it('maps a bridge failure to its code and an answer without status to invalid-response', async () => {
    let round = 0;
    const { bridge } = fakeBridge(async () => {
      round++;
      if (round === 1) throw '私有地址已被拒绝：请在设置中打开 plugin.allowPrivateNetwork';
      return { body: 'no status' };
    });
    const diagnostics: WorkerDiagnostic[] = [];
    const host = new LxWorkerHost(
      { onDiagnostic: (d) => diagnostics.push(d) },
      { channel: coreChannel, bridge },
    );
    await host.initialize(SCRIPT);
    await expect(host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'low'])).rejects.toMatchObject({
      failure: { code: 'network' },
    });
    await expect(host.callMethod('酷我-kw', 'getMediaSource', [ITEM, 'low'])).rejects.toMatchObject({
      failure: { code: 'invalid-response' },
    });
    expect(diagnostics.map((d) => d.event)).toEqual(['http-failed', 'http-failed']);
  });
});

describe('LxWorkerHost against a hostile worker', () => {
  it('drops forged replies and requests it did not issue and answers the ones it cannot run', async () => {
    const worker = scriptedChannel();
    const { bridge, invoked } = fakeBridge();
    const host = new LxWorkerHost({}, { channel: () => worker.channel, bridge });
    const init = host.initialize('code');
    worker.emit({ type: 'call_success', id: 'call_77', result: 'forged' });
    worker.emit({ type: 'init_success', id: 'init_999', delegates: [] });
    worker.emit({ type: 'host_request', reqId: 'evil', payload: { url: 'http://127.0.0.1/' } });
    worker.emit({
      type: 'host_request',
      reqId: 'req_1',
      id: 'call_404',
      payload: { url: 'https://a.example.org/' },
    });
    worker.emit({ type: 'host_request', reqId: 'req_2', payload: { url: 42 } });
    worker.emit({ command: 'http_request', args: { url: 'http://127.0.0.1/' } });
    worker.emit({ type: 'init_success', id: 'init_1', delegates: [{ platform: 'p' }] });
    expect(await init).toEqual([{ platform: 'p' }]);
    expect(invoked).toEqual([]);
    expect(worker.posted.slice(1)).toEqual([
      { type: 'host_response', reqId: 'req_1', error: { code: 'cancelled' } },
      { type: 'host_response', reqId: 'req_2', error: { code: 'invalid-request' } },
    ]);
  });

  it('never lets the worker choose the command, the request id or the public-only flag', async () => {
    const worker = scriptedChannel();
    const { bridge, invoked } = fakeBridge();
    const host = new LxWorkerHost({}, { channel: () => worker.channel, bridge });
    worker.emit({
      type: 'host_request',
      reqId: 'req_5',
      payload: {
        url: 'https://a.example.org/',
        requestId: 'mine',
        scriptRequest: false,
        method: 'post',
        extra: 1,
      },
    });
    expect(invoked).toEqual([
      {
        command: 'http_request',
        args: {
          url: 'https://a.example.org/',
          requestId: `${host.requestScope}_req_5`,
          options: { method: 'POST', timeout: 15000 },
          scriptRequest: true,
        },
      },
    ]);
  });

  it('forwards the redirect choice, and moves addresses only through the test override it was given', async () => {
    const worker = scriptedChannel();
    const { bridge, invoked } = fakeBridge();
    const rewriteUrl = (url: string) => url.replace('https://music.163.com', 'http://127.0.0.1:9/wy');
    new LxWorkerHost({}, { channel: () => worker.channel, bridge, rewriteUrl });
    worker.emit({
      type: 'host_request',
      reqId: 'req_1',
      payload: { url: 'https://music.163.com/api/x?y=1', followRedirects: false },
    });
    expect(invoked[0]?.args).toMatchObject({
      url: 'http://127.0.0.1:9/wy/api/x?y=1',
      options: { method: 'GET', followRedirects: false },
    });
  });

  it('passes at most 48 diagnostics a minute', async () => {
    const worker = scriptedChannel();
    const diagnostics: WorkerDiagnostic[] = [];
    new LxWorkerHost(
      { onDiagnostic: (d) => diagnostics.push(d) },
      { channel: () => worker.channel, bridge: fakeBridge().bridge },
    );
    for (let i = 0; i < 60; i++)
      worker.emit({ type: 'script_console', level: i % 2 ? 'trace' : 'warn', failure: { code: 'bogus' } });
    expect(diagnostics).toHaveLength(48);
    expect(diagnostics.slice(0, 2)).toEqual([
      { event: 'script-console', level: 'warn', failure: undefined },
      { event: 'script-console', level: 'info', failure: undefined },
    ]);
  });

  it('rejects pending calls when the worker crashes, and every later call as stopped', async () => {
    const worker = scriptedChannel();
    const diagnostics: WorkerDiagnostic[] = [];
    const host = new LxWorkerHost(
      { onDiagnostic: (d) => diagnostics.push(d) },
      { channel: () => worker.channel, bridge: fakeBridge().bridge },
    );
    const init = host.initialize('code');
    worker.crash();
    await expect(init).rejects.toMatchObject({ failure: { code: 'worker-unavailable' } });
    await expect(host.initialize('code')).rejects.toMatchObject({ failure: { code: 'worker-stopped' } });
    expect(worker.channel.terminate).toHaveBeenCalledOnce();
    expect(diagnostics).toEqual([
      { event: 'worker-error', level: 'error', failure: { code: 'worker-unavailable' } },
    ]);
  });

  it('keeps the first valid update notice and hands it out once', async () => {
    const worker = scriptedChannel();
    const onUpdateAlert = vi.fn();
    const host = new LxWorkerHost(
      { onUpdateAlert },
      { channel: () => worker.channel, bridge: fakeBridge().bridge },
    );
    worker.emit({ type: 'update_alert', notice: { log: '  ' } });
    worker.emit({ type: 'update_alert', notice: { log: '新版本', updateUrl: 'javascript:alert(1)' } });
    worker.emit({ type: 'update_alert', notice: { log: 'later' } });
    expect(onUpdateAlert).toHaveBeenCalledOnce();
    expect(host.takeUpdateAlert()).toEqual({ log: '新版本' });
    expect(host.takeUpdateAlert()).toBeNull();
  });

  it('shows a built-in adapter text for other methods but not for getMediaSource', async () => {
    const worker = scriptedChannel();
    const host = new LxWorkerHost({}, { channel: () => worker.channel, bridge: fakeBridge().bridge });
    const search = host.callMethod('p', 'search', []);
    const media = host.callMethod('p', 'getMediaSource', []);
    const text = 'QQ 音乐歌单 无法读取';
    worker.emit({ type: 'call_error', id: 'call_1', failure: { code: 'network' }, error: text });
    worker.emit({ type: 'call_error', id: 'call_2', failure: { code: 'nonsense' }, error: text });
    await expect(search).rejects.toEqual(new LxRuntimeError('network', text));
    await expect(search).rejects.toHaveProperty('message', text);
    await expect(media).rejects.toHaveProperty('message', 'script-error');
  });
});

describe('LxWorkerHost watching its worker', () => {
  const WATCH = { beatMs: 1000, staleMs: 10000, strikes: 3, strikeWindowMs: 600000 };
  const DELEGATES = [{ platform: 'p', lxSourceKey: 'kw' }];

  function watchedHost() {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'],
    });
    const workers: ReturnType<typeof scriptedChannel>[] = [];
    const onSwitchedOff = vi.fn();
    const host = new LxWorkerHost(
      { onSwitchedOff },
      {
        channel: () => {
          const worker = scriptedChannel();
          workers.push(worker);
          return worker.channel;
        },
        bridge: fakeBridge().bridge,
        watchdog: WATCH,
      },
    );
    // Answers the newest worker's load of the script, as a healthy worker core does.
    const load = () => {
      const worker = workers.at(-1)!;
      const init = worker.posted.find((m) => m.type === 'init_plugin') as { id: string; code: string };
      worker.emit({ type: 'init_success', id: init.id, delegates: DELEGATES });
      return init;
    };
    return { host, workers, onSwitchedOff, load };
  }

  it('leaves a worker alone while it reports in, however long its calls wait', async () => {
    const { host, workers, load } = watchedHost();
    const init = host.initialize('code');
    load();
    await init;
    const call = host.callMethod('p', 'search', ['q', 1, 'music'], 30000);
    for (let second = 0; second < 29; second++) {
      workers[0].emit({ type: 'heartbeat' });
      await vi.advanceTimersByTimeAsync(1000);
    }
    workers[0].emit({ type: 'call_success', id: 'call_2', result: 'late but fine' });
    await expect(call).resolves.toBe('late but fine');
    expect(workers).toHaveLength(1);
  });

  it('ends a silent worker, loads the script into a fresh one and serves later calls there', async () => {
    const { host, workers, load } = watchedHost();
    const init = host.initialize('code');
    load();
    await init;
    const stuck = host.callMethod('p', 'getMediaSource', [{}, 'standard'], 2000);
    const stuckFailure = expect(stuck).rejects.toMatchObject({ failure: { code: 'timeout' } });
    await vi.advanceTimersByTimeAsync(10000);
    await stuckFailure;
    expect(workers).toHaveLength(2);
    expect(workers[0].channel.terminate).toHaveBeenCalledOnce();

    const later = host.callMethod('p', 'getMediaSource', [{}, 'standard']);
    await vi.advanceTimersByTimeAsync(0);
    expect(workers[1].posted.map((m) => m.type)).toEqual(['init_plugin']);
    expect(load().code).toBe('code');
    await vi.advanceTimersByTimeAsync(0);
    const call = workers[1].posted.find((m) => m.type === 'call_method') as { id: string };
    workers[1].emit({ type: 'call_success', id: call.id, result: { url: 'https://cdn.example.org/a' } });
    await expect(later).resolves.toEqual({ url: 'https://cdn.example.org/a' });
  });

  it('switches a script off after its third end, until it is revived', async () => {
    const { host, workers, onSwitchedOff, load } = watchedHost();
    const init = host.initialize('code');
    load();
    await init;
    for (let end = 1; end <= 2; end++) {
      await vi.advanceTimersByTimeAsync(10000);
      expect(workers).toHaveLength(end + 1);
      load();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(onSwitchedOff).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(10000);
    expect(onSwitchedOff).toHaveBeenCalledExactlyOnceWith('unresponsive');
    expect(host.isSwitchedOff).toBe(true);
    expect(workers).toHaveLength(3);
    await expect(host.callMethod('p', 'getMediaSource', [])).rejects.toMatchObject({
      failure: { code: 'worker-stopped' },
    });

    host.revive();
    expect(workers).toHaveLength(4);
    load();
    expect(host.isSwitchedOff).toBe(false);
  });
});
