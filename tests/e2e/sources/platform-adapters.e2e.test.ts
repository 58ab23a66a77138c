import { createServer, type IncomingMessage, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp } from '../harness';

// A source script that announces the "wy" key gets NetEase search and browsing from the built-in
// adapters. The fixture server stands in for the platform: its answers are synthetic, written
// from the documented field lists, and the app reaches it through the test-only host override.
let app: RunningApp;
let server: Server;
let base: string;
const seen: {
  method: string;
  path: string;
  body: string;
  referer?: string;
  agent?: string;
  cookie?: string;
}[] = [];

const SONGS: Record<string, unknown> = {
  '101': {
    id: 101,
    name: '晴天',
    ar: [{ name: '周杰伦' }],
    al: { name: '叶惠美', picUrl: 'https://p/101.jpg' },
    dt: 269000,
  },
  '102': { id: 102, name: '七里香', ar: [{ name: '周杰伦' }], al: { name: '七里香' }, dt: 299000 },
};

function answer(request: IncomingMessage, body: string): unknown {
  const url = new URL(request.url ?? '/', 'http://fixture');
  switch (url.pathname) {
    case '/wy/api/search/get/web': {
      const query = new URLSearchParams(body).get('s');
      return {
        result: {
          songCount: 2,
          songs:
            query === '晴天'
              ? [
                  { id: 101, name: '晴天' },
                  { id: 102, name: '七里香' },
                ]
              : [],
        },
      };
    }
    case '/wy/api/song/detail/':
      return {
        songs: (JSON.parse(url.searchParams.get('ids') ?? '[]') as number[])
          .map((id) => SONGS[String(id)])
          .filter(Boolean),
      };
    case '/wy/api/toplist/detail':
      return {
        list: [
          { id: 19723756, name: '飙升榜', coverImgUrl: 'https://p/top.jpg', updateFrequency: '每天更新' },
        ],
      };
    case '/wy/api/v6/playlist/detail':
      return url.searchParams.get('id') === '19723756'
        ? {
            playlist: {
              id: 19723756,
              name: '飙升榜',
              trackCount: 2,
              trackIds: [{ id: 102 }, { id: 101 }],
              tracks: [],
            },
          }
        : { code: 404 };
    default:
      return null;
  }
}

const SCRIPT = `/*!
 * @name 自建音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => Promise.resolve('https://cdn.example.org/' + info.musicInfo.songmid));
send(EVENT_NAMES.inited, { sources: {
  wy: { name: '网易', type: 'music', actions: ['musicUrl'] },
  overrideProbe: { name: String(typeof globalThis['@infra/test-platform-hosts']), type: 'music', actions: ['musicUrl'] },
} });`;

type Outcome = { ok: true; value: unknown } | { ok: false; error: { message: string; failure: unknown } };

const settle = `const done = arguments[arguments.length - 1];
  const answer = (promise) => promise.then((value) => done({ ok: true, value }),
    (e) => done({ ok: false, error: { message: e && e.message, failure: e && e.failure } }));`;

async function call<T>(method: string, args: unknown[]): Promise<T> {
  const outcome = await app.executeAsync<Outcome>(
    'main',
    `${settle}
     const [method, args] = arguments;
     answer(window.__adapterTest.host.callMethod('网易-wy', method, args));`,
    method,
    args,
  );
  if (!outcome.ok) throw new Error(`${method} failed: ${JSON.stringify(outcome.error)}`);
  return outcome.value as T;
}

beforeAll(async () => {
  server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk: string) => (body += chunk));
    request.on('end', () => {
      seen.push({
        method: request.method ?? '',
        path: request.url ?? '',
        body,
        referer: request.headers.referer,
        agent: request.headers['user-agent'],
        cookie: request.headers.cookie,
      });
      const data = answer(request, body);
      if (data === null) response.writeHead(404).end('missing');
      else response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(data));
    });
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  // The fixture lives on this machine; the user's setting for private addresses lets it through.
  expect(
    await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
  ).toMatchObject({ ok: true });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

describe('built-in platform adapters in the real app', () => {
  it('searches "wy" through a source script and opens a toplist', async () => {
    const loaded = await app.executeAsync<Outcome>(
      'main',
      `${settle}
       const [code, target] = arguments;
       window['@infra/test-platform-hosts'].set({ 'https://music.163.com': target });
       const host = window['@infra/lx-worker-host'].create();
       window.__adapterTest = { host };
       answer(host.initialize(code));`,
      SCRIPT,
      `${base}/wy`,
    );
    if (!loaded.ok) throw new Error(JSON.stringify(loaded.error));
    const delegates = loaded.value as { platform: string; supportedSearchType: string[] }[];
    expect(delegates.map((delegate) => delegate.platform)).toEqual(['网易-wy', 'undefined-overrideProbe']);
    expect(delegates[0]?.supportedSearchType).toEqual(['music', 'album', 'artist', 'sheet', 'lyric']);

    const found = await call<{ data: unknown[] }>('search', ['晴天', 1, 'music']);
    expect(found).toMatchObject({
      isEnd: true,
      data: [
        { id: '101', platform: '网易-wy', title: '晴天', artist: '周杰伦', album: '叶惠美', duration: 269 },
        { id: '102', platform: '网易-wy', title: '七里香' },
      ],
    });
    const search = seen.find((entry) => entry.path.startsWith('/wy/api/search/get/web'));
    expect(search).toMatchObject({
      method: 'POST',
      referer: 'https://music.163.com/',
      agent: 'Mozilla/5.0',
      cookie: undefined,
    });
    expect(new URLSearchParams(search!.body).get('limit')).toBe('30');

    const groups = await call<{ data: unknown[] }[]>('getTopLists', []);
    expect(groups).toMatchObject([
      { title: '网易云音乐', data: [{ id: '19723756', title: '飙升榜', platform: '网易-wy' }] },
    ]);
    const detail = await call('getTopListDetail', [groups[0]?.data[0], 1]);
    expect(detail).toMatchObject({
      topListItem: { id: '19723756', title: '飙升榜', worksNum: 2 },
      musicList: [
        { id: '102', title: '七里香' },
        { id: '101', title: '晴天' },
      ],
      isEnd: true,
    });

    // The script resolves what the adapters found.
    expect(await call('getMediaSource', [found.data[0], 'standard'])).toMatchObject({
      url: 'https://cdn.example.org/101',
    });
  });
});
