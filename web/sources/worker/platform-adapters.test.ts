// The adapters as a source script's delegate offers them, through the worker's message loop.
// Platform answers are synthetic, written from the documented field lists.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { builtinAdapters } from './builtin-adapters';
import { platformAdapterTable } from './platform-adapters';
import type { DelegateRecord, HostToWorker, WorkerToHost } from './protocol';
import { LxWorkerRuntime } from './runtime';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

beforeAll(() => {
  Object.assign(builtinAdapters, platformAdapterTable());
});

const SCRIPT = `/*!
 * @name 测试音源
 * @version 1.0.0
 */
globalThis.lx.on(globalThis.lx.EVENT_NAMES.request, () => null);
globalThis.lx.send(globalThis.lx.EVENT_NAMES.inited, { sources: {
  wy: { name: '网易', type: 'music', actions: ['musicUrl'] },
  qs: { name: '汽水', type: 'music', actions: ['musicUrl'] },
  kw: { name: '酷我', type: 'music', actions: ['musicUrl'] },
} });`;

type Payload = { url: string; method: string; form?: Record<string, unknown> };

function startWorker(answer: (payload: Payload) => unknown) {
  const sent: WorkerToHost[] = [];
  const runtime: LxWorkerRuntime = new LxWorkerRuntime((message: WorkerToHost) => {
    sent.push(message);
    if (message.type !== 'host_request') return;
    const data = answer(message.payload as unknown as Payload);
    const reply: HostToWorker = {
      type: 'host_response',
      reqId: message.reqId,
      result: { status: 200, headers: {}, data },
    } as HostToWorker;
    queueMicrotask(() => runtime.handle(reply));
  });
  const reply = async (id: string) => {
    const done = (message: WorkerToHost) =>
      'id' in message && message.id === id && /_(success|error)$/.test(message.type);
    await vi.waitFor(() => {
      if (!sent.some(done)) throw new Error('no reply yet');
    }, LOAD_WAIT);
    return sent.find(done) as WorkerToHost & { result?: unknown; error?: string };
  };
  return { runtime, sent, reply };
}

describe('platform adapters on script delegates', () => {
  it('gives a "wy" source the NetEase searches and methods, and a search carries the delegate platform', async () => {
    const worker = startWorker((payload) => {
      if (payload.url.includes('/api/search/get/web'))
        return { result: { songCount: 1, songs: [{ id: 7, name: '歌', artists: [{ name: '甲' }] }] } };
      if (payload.url.includes('/api/song/detail/'))
        return { songs: [{ id: 7, name: '歌', ar: [{ name: '甲' }], al: { name: '专辑' }, dt: 200000 }] };
      return null;
    });
    worker.runtime.handle({ type: 'init_plugin', id: 'init', code: SCRIPT });
    const init = (await worker.reply('init')) as unknown as { delegates: DelegateRecord[] };
    const wy = init.delegates.find((delegate) => delegate.lxSourceKey === 'wy')!;
    expect(wy.supportedSearchType).toEqual(['music', 'album', 'artist', 'sheet', 'lyric']);
    expect(wy.supportedMethod).toEqual([
      'getMediaSource',
      'search',
      'getLyric',
      'getMusicInfo',
      'importMusicSheet',
      'getAlbumInfo',
      'getArtistWorks',
      'getTopLists',
      'getTopListDetail',
      'getRecommendSheetTags',
      'getRecommendSheetsByTag',
      'getMusicSheetInfo',
    ]);
    const qs = init.delegates.find((delegate) => delegate.lxSourceKey === 'qs')!;
    expect([qs.supportedSearchType, qs.supportedMethod]).toEqual([['music'], ['getMediaSource', 'search']]);

    worker.runtime.handle({
      type: 'call_method',
      id: 'c1',
      platform: wy.platform,
      method: 'search',
      args: ['歌', 1, 'music'],
    });
    const answer = await worker.reply('c1');
    expect(answer).toMatchObject({
      type: 'call_success',
      result: {
        isEnd: true,
        data: [{ id: '7', platform: '网易-wy', title: '歌', album: '专辑', duration: 200 }],
      },
    });
    const requests = worker.sent.filter((message) => message.type === 'host_request') as Extract<
      WorkerToHost,
      { type: 'host_request' }
    >[];
    expect(requests.map((request) => request.payload.method)).toEqual(['POST', 'GET']);
    expect(requests[0]!.payload.form).toEqual({ s: '歌', type: '1', offset: 0, limit: 30 });
    // The details request follows an await inside the adapter and still belongs to the call.
    expect(requests.map((request) => request.id)).toEqual(['c1', 'c1']);
  });

  it.each([
    ['the Soda Music search', '汽水-qs', 'search', ['歌', 1, 'music'], /^汽水搜索/],
    [
      'a Kuwo board without its board service',
      '酷我-kw',
      'getTopListDetail',
      [{ id: '93' }, 1],
      /^酷我榜单服务地址未配置/,
    ],
  ])('lets the error text of %s reach the host', async (_case, platform, method, args, text) => {
    const worker = startWorker(() => null);
    worker.runtime.handle({ type: 'init_plugin', id: 'init', code: SCRIPT });
    await worker.reply('init');
    worker.runtime.handle({ type: 'call_method', id: 'c2', platform, method, args });
    expect(await worker.reply('c2')).toMatchObject({
      type: 'call_error',
      error: expect.stringMatching(text),
    });
  });
});
