import type { IncomingMessage } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, type XdgDirs, makeXdgDirs, removeFolder, startApp, waitFor } from '../harness';
import { recommendPage, type RecommendPage } from './recommend-page';
import { SIGN_IN_PAGE, type StandIn, startStandIn } from './stand-in';

// The recommendation page fed answers no list of the service's ever looked like: a signature of
// 200,000 characters and song details that answer each song twice. The stand-in answers by path, as
// in netease-recommend.e2e.test.ts.
const RADAR_SONGS = 500;

const song = (id: number, name: string) =>
  `{"id":${id},"name":"${name}","ar":[{"name":"测试歌手"}],"al":{"name":"测试专辑"},"dt":20000}`;
const songs = (from: number, count: number, name: string) =>
  Array.from({ length: count }, (_, i) => song(from + i, `${name}${i + 1}`)).join(',');
const radarIds = Array.from({ length: RADAR_SONGS }, (_, i) => `{"id":${1000 + i}}`).join(',');

const api: Record<string, () => string> = {
  '/weapi/w/nuser/account/get': () =>
    `{"code":200,"profile":{"userId":42,"nickname":"长签名","signature":"${'签名很长'.repeat(50_000)}"}}`,
  '/weapi/v1/discovery/recommend/resource': () =>
    `{"code":200,"recommend":[{"id":77,"name":"私人雷达","copywriter":"雷达为你挑的歌"}]}`,
  '/weapi/v6/playlist/detail': () =>
    `{"code":200,"playlist":{"name":"私人雷达","tracks":[],"trackIds":[${radarIds}]}}`,
  // Every song of the batch, twice over.
  '/weapi/v3/song/detail': () => {
    const batch = songs(1000, RADAR_SONGS, '雷达');
    return `{"code":200,"songs":[${batch},${batch}]}`;
  },
};

// The weapi form is not looked at here.
function answer(request: IncomingMessage) {
  const url = new URL(request.url ?? '/', 'https://stand-in');
  if (url.pathname === '/') return { status: 200, type: 'text/html', body: SIGN_IN_PAGE };
  if (url.pathname === '/signin')
    return { status: 204, cookies: ['MUSIC_U=session-token; Max-Age=86400; Path=/; Secure'], body: '' };
  const route = api[url.pathname];
  if (!route) return { status: 404, body: 'missing' };
  return { status: 200, body: route() };
}

let app: RunningApp;
let service: StandIn;
let xdg: XdgDirs;
let page: RecommendPage;

beforeAll(async () => {
  service = await startStandIn(answer);
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env: service.env });
  await app.waitReady('main');
  page = recommendPage(app);
  await page.signIn();
});

afterAll(async () => {
  await app?.stop();
  await service?.close();
  if (xdg) removeFolder(xdg.root);
});

describe('the recommendation page with answers out of bounds', () => {
  it('clamps a very long signature to a few lines, the lists in view below it', async () => {
    const shown = await app.execute<{ lines: number; listTop: number; windowHeight: number }>(
      'main',
      `const hint = document.querySelector('.p-netease-recommend__account .p-netease-recommend__hint');
       const line = parseFloat(getComputedStyle(hint).lineHeight) || 16;
       return { lines: Math.round(hint.getBoundingClientRect().height / line),
                listTop: document.querySelector('.p-netease-recommend__tabs').getBoundingClientRect().top,
                windowHeight: innerHeight };`,
    );
    expect(shown.lines).toBeGreaterThan(0);
    expect(shown.lines).toBeLessThanOrEqual(3);
    expect(shown.listTop).toBeLessThan(shown.windowHeight / 2);
  });

  it('counts and lists a radar song the service answered twice once', async () => {
    await waitFor('the radar list', page.rowTitles, { until: (rows) => rows.includes('雷达1') });
    expect(await page.text()).toContain(`共 ${RADAR_SONGS} 首`);
    const titles = await page.rowTitles();
    expect(new Set(titles).size).toBe(titles.length);
  });
});
