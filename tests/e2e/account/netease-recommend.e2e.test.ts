import { mkdtempSync, readFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type RunningApp,
  type XdgDirs,
  closeServer,
  listenLocally,
  makeTone,
  makeXdgDirs,
  removeFolder,
  serveBytes,
  startApp,
  waitFor,
} from '../harness';
import { recommendPage, type RecommendPage } from './recommend-page';
import { SIGN_IN_PAGE, type StandIn, startStandIn } from './stand-in';

// The service is a stand-in on https://127.0.0.1 (see netease-login.e2e.test.ts for how the app
// comes to use it). It answers the account's API by path: it cannot open the weapi bodies, which
// are encrypted under the real service's key, so it only checks that they are weapi forms. The
// songs' audio comes from a plain server beside it.
const USER_ID = '1859245776123456789'; // beyond 2^53: shown wrong if it ever passes through a number
const DAILY_ID = '1859245776123456790';

interface Seen {
  path: string;
  cookie?: string;
  referer?: string;
  userAgent?: string;
}

let app: RunningApp;
let service: StandIn;
let audio: Server;
let audioBase = '';
let xdg: XdgDirs;
let folder: string;
let page: RecommendPage;
const seen: Seen[] = [];
const audioSeen: Seen[] = [];
let addressCount = 0;

const song = (id: string, name: string) =>
  `{"id":${id},"name":"${name}","ar":[{"name":"测试歌手"}],"al":{"name":"测试专辑"},"dt":20000}`;

const api: Record<string, () => string> = {
  '/weapi/w/nuser/account/get': () =>
    `{"code":200,"profile":{"userId":${USER_ID},"nickname":"雷达听众","vipType":11,"signature":"你好"}}`,
  '/weapi/v1/discovery/recommend/resource': () =>
    `{"code":200,"recommend":[{"id":77,"name":"私人雷达","copywriter":"雷达为你挑的歌"}]}`,
  '/weapi/v6/playlist/detail': () =>
    `{"code":200,"playlist":{"name":"私人雷达","tracks":[${song('501', '雷达一')}],"trackIds":[{"id":501}]}}`,
  '/weapi/v3/discovery/recommend/songs': () =>
    `{"code":200,"data":{"dailySongs":[${song(DAILY_ID, '日推一')},${song('202', '日推二')}]}}`,
  '/weapi/v1/radio/get': () => `{"code":200,"data":[${song('301', '漫游一')},${song('302', '漫游二')}]}`,
  '/weapi/song/enhance/player/url/v1': () =>
    `{"code":200,"data":[{"code":200,"url":"${audioBase}/tone-${++addressCount}.mp3","level":"exhigh","freeTrialInfo":null}]}`,
};

function isWeapiForm(body: string): boolean {
  const form = new URLSearchParams(body);
  return [...form.keys()].join() === 'params,encSecKey' && /^[0-9a-f]{256}$/.test(form.get('encSecKey')!);
}

function answer(request: IncomingMessage, body: string) {
  seen.push({ path: request.url ?? '', cookie: request.headers.cookie });
  const url = new URL(request.url ?? '/', 'https://stand-in');
  if (url.pathname === '/') return { status: 200, type: 'text/html', body: SIGN_IN_PAGE };
  if (url.pathname === '/signin')
    return {
      status: 204,
      cookies: [
        'MUSIC_U=session-token; Max-Age=86400; Path=/; Secure',
        '__csrf=csrf-token; Max-Age=86400; Path=/',
      ],
      body: '',
    };
  if (!request.headers.cookie?.includes('MUSIC_U=')) return { status: 301, body: '{"code":301}' };
  if (url.pathname === '/api/song/lyric')
    return {
      status: 200,
      body: JSON.stringify({ lrc: { lyric: `[00:00.00]账号歌词 ${url.searchParams.get('id')}\n` } }),
    };
  const route = api[url.pathname];
  if (!route || request.method !== 'POST') return { status: 404, body: 'missing' };
  if (!isWeapiForm(body)) return { status: 400, body: 'not a weapi form' };
  return { status: 200, body: route() };
}

interface PlayerView {
  playerState: number;
  currentMusic: { id: string; title: string } | null;
}

const player = () => app.execute<PlayerView>('main', "return window['player-service'].getState()");

async function waitPlaying(title: string): Promise<PlayerView> {
  return waitFor(`"${title}" playing`, player, {
    until: (state) => state.currentMusic?.title === title && state.playerState === 1,
  });
}

async function showTab(label: string, firstRow: string): Promise<void> {
  await page.click('.p-netease-recommend .tab-bar__tab', label);
  await waitFor(`the ${label} list`, page.rowTexts, {
    until: (rows) => rows.some((row) => row.includes(firstRow)),
  });
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-netease-recommend-'));
  const tone = readFileSync(makeTone(folder, 'tone', 20));
  service = await startStandIn(answer);
  audio = createServer((request, response) => {
    audioSeen.push({
      path: request.url ?? '',
      referer: request.headers.referer,
      userAgent: request.headers['user-agent'],
    });
    serveBytes(request, response, tone);
  });
  audioBase = await listenLocally(audio);
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env: service.env });
  await app.waitReady('main');
  await app.waitReady('lyric');
  page = recommendPage(app);
});

afterAll(async () => {
  await app?.stop();
  await service?.close();
  await closeServer(audio);
  if (xdg) removeFolder(xdg.root);
  if (folder) removeFolder(folder);
});

describe('the recommendation page of a signed-in account', () => {
  it('signs in and shows the profile and the radar playlist', async () => {
    await page.signIn();
    const text = await page.text();
    expect(text).toContain('雷达听众');
    expect(text).toContain(`UID: ${USER_ID}`);
    expect(text).toContain('VIP');
    await waitFor('the radar list', page.rowTexts, {
      until: (rows) => rows.some((row) => row.includes('雷达一')),
    });
    expect(await page.text()).toContain('雷达为你挑的歌');
  });

  it('plays a daily track through the account, with its headers and its lyric', async () => {
    await showTab('每日推荐', '日推一');
    expect(await page.text()).toContain('共 2 首');
    await page.click('.p-netease-recommend .song-toolbar button', '播放全部');
    const state = await waitPlaying('日推一');
    expect(state.currentMusic?.id).toBe(DAILY_ID);
    expect(audioSeen[0]).toMatchObject({
      path: expect.stringMatching(/^\/tone-\d+\.mp3$/),
      referer: 'https://music.163.com/',
    });
    expect(audioSeen[0].userAgent).toContain('Chrome/120.0.0.0');

    // The lyric reaches the lyric window's feed from the account's lyric call for this id.
    await app.execute('lyric', `window['@infra/app-sync-auxiliary'].subscribeAppState(['currentLrc'])`);
    const lyric = await waitFor(
      'the account lyric',
      () =>
        app.execute<{ currentLrc?: { lrc?: string } }>(
          'lyric',
          `return window['@infra/app-sync-auxiliary'].getAppState()`,
        ),
      { until: (shown) => typeof shown.currentLrc?.lrc === 'string' },
    );
    expect(lyric.currentLrc?.lrc).toBe(`账号歌词 ${DAILY_ID}`);
  });

  it('plays the FM list and skips to its next song', async () => {
    await showTab('私人漫游', '漫游一');
    await page.click('.p-netease-recommend .song-toolbar button', '播放全部');
    await waitPlaying('漫游一');
    const asked = addressCount;
    await app.execute(
      'main',
      `document.querySelector('.l-player-bar__button[aria-label="下一首"]').click();`,
    );
    const next = await waitPlaying('漫游二');
    expect(next.currentMusic?.id).toBe('302');
    // Its address is a new one from the account, not the first song's.
    await waitFor('the next address played', () =>
      audioSeen.some((entry) => Number(/tone-(\d+)/.exec(entry.path)?.[1]) > asked),
    );
  });

  it('empties the lists and shows the login guide after logout', async () => {
    await page.click('.p-netease-recommend button', '退出登录');
    await waitFor('the login guide', async () => (await page.text()).includes('立即登录'));
    expect(await page.rowTexts()).toEqual([]);
    expect(await app.invoke('main', 'netease_session')).toMatchObject({
      ok: true,
      value: { loggedIn: false },
    });
  });
});
