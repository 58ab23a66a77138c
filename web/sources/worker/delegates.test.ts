import { afterEach, describe, expect, it, vi } from 'vitest';
import { builtinAdapters, type AdapterEnv } from './builtin-adapters';
import type { DelegateRecord, WorkerToHost } from './protocol';
import { LxWorkerRuntime } from './runtime';

// A built-in adapter attached for one key, the way the adapters module attaches its own.
function attachAdapter() {
  builtinAdapters.zz = {
    search: {
      music: async (env: AdapterEnv, query) => {
        const answer = await env.http.get('https://search.example.org/s?x=1', {
          params: { q: query, empty: null },
        });
        return {
          isEnd: true,
          data: [{ platform: env.platform, title: (answer.data as { hit: string }).hit }],
        };
      },
    },
    getLyric: async (_env, info) => ({ rawLrc: `[00:00.00]${(info as { songmid: string }).songmid}` }),
    getTopLists: async () => {
      throw new Error('QQ 音乐歌单暂时无法读取，请稍后重试');
    },
    resolveMediaSource: async (_env, info, quality) =>
      `https://resolved.example.org/${String(info.songmid)}/${quality}`,
  };
}

afterEach(() => {
  delete builtinAdapters.zz;
});

async function start() {
  const sent: WorkerToHost[] = [];
  const runtime = new LxWorkerRuntime((message) => {
    sent.push(message);
    if (message.type === 'host_request') {
      queueMicrotask(() =>
        runtime.handle({
          type: 'host_response',
          reqId: message.reqId,
          result: { status: 200, headers: {}, data: { hit: message.payload.url } },
        }),
      );
    }
  });
  // The script runs for real, slower on a loaded machine: the deadline covers a slow one.
  const reply = (id: string) =>
    vi.waitFor(
      () => {
        const found = sent.find((m) => 'id' in m && m.id === id && /_(success|error)$/.test(m.type));
        if (!found) throw new Error(`no reply to ${id}`);
        return found;
      },
      { timeout: 30_000 },
    );
  runtime.handle({
    type: 'init_plugin',
    id: 'init_1',
    code: `globalThis.lx.on('request', () => 'https://script.example.org/x'); globalThis.lx.send('inited', { sources: { zz: {} } });`,
  });
  const init = (await reply('init_1')) as { delegates: DelegateRecord[] };
  let calls = 0;
  const call = (method: string, args: unknown[]) => {
    const id = `call_${++calls}`;
    runtime.handle({ type: 'call_method', id, platform: '洛雪音源-zz', method, args, timeoutMs: 5000 });
    return reply(id);
  };
  return { delegate: init.delegates[0], call };
}

describe('a delegate with a built-in adapter', () => {
  it('offers the adapter methods in their order and the search types it serves', async () => {
    attachAdapter();
    const { delegate } = await start();
    expect(delegate.supportedMethod).toEqual(['getMediaSource', 'search', 'getLyric', 'getTopLists']);
    expect(delegate.supportedSearchType).toEqual(['music']);
  });

  it('passes platform, music info and adapter HTTP through, and answers a type it lacks with no results', async () => {
    attachAdapter();
    const { call } = await start();
    expect(await call('search', ['周杰伦', 1, 'music'])).toMatchObject({
      result: {
        data: [
          {
            platform: '洛雪音源-zz',
            title: 'https://search.example.org/s?x=1&q=%E5%91%A8%E6%9D%B0%E4%BC%A6',
          },
        ],
      },
    });
    expect(await call('search', ['q', 1, 'album'])).toMatchObject({ result: { isEnd: true, data: [] } });
    expect(await call('getLyric', [{ id: 'L1' }])).toMatchObject({ result: { rawLrc: '[00:00.00]L1' } });
  });

  it('lets its own error text through for pages but asks its resolver before the script', async () => {
    attachAdapter();
    const { call } = await start();
    expect(await call('getTopLists', [])).toMatchObject({
      type: 'call_error',
      failure: { code: 'script-error' },
      error: 'QQ 音乐歌单暂时无法读取，请稍后重试',
    });
    expect(await call('getMediaSource', [{ id: 'm1' }, 'super'])).toMatchObject({
      result: { url: 'https://resolved.example.org/m1/flac24bit', quality: 'super' },
    });
  });
});
