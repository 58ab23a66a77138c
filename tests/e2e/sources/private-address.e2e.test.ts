import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp, waitFor } from '../harness';

// A script that asks a server on this machine for its song address while the user has not allowed
// scripts to reach this machine: the check and the player say so and name the switch, rather than
// blaming the network. A second script whose handler throws has its own error shown instead.
const SWITCH = '允许音源访问本机与局域网';
const THROWN = 'TypeError: broken.resolveUrl is not a function';
const OWN_ERROR = `音源脚本出错：${THROWN}`;
let app: RunningApp;
let server: Server;
let base: string;
let asked = 0;

const SCRIPT = (address: string) => `/*!
 * @name 自建音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send, request } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => new Promise((resolve, reject) => {
  request(${JSON.stringify(address)} + '?id=' + info.musicInfo.songmid, { method: 'GET' }, (error, response, body) => {
    if (error) reject(error);
    else resolve(body.url);
  });
}));
send(EVENT_NAMES.inited, { sources: { kw: { name: '自建音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

const BROKEN_SCRIPT = `/*!
 * @name 出错音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => {
  const broken = {};
  return broken.resolveUrl();
});
send(EVENT_NAMES.inited, { sources: { wy: { name: '出错音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

const page = <T>(script: string, ...args: unknown[]) => app.execute<T>('main', script, ...args);
const install = (code: string) =>
  app.run<unknown>(
    'main',
    `answer(window['@infra/plugin-manager'].installPluginFromCode(arguments[0]));`,
    code,
  );
// The badge of a script's card once the check has found it unavailable.
const checkedBadge = (name: string) =>
  waitFor(`the checked badge of ${name}`, () =>
    page<{ state: string; title: string } | null>(
      `const card = [...document.querySelectorAll('.source-card')]
         .find((node) => node.querySelector('.source-card__name')?.textContent.trim() === arguments[0]);
       const badge = card?.querySelector('.source-card__platform');
       return badge && badge.dataset.checkState === 'unavailable' ? { state: badge.dataset.checkState, title: badge.title } : null;`,
      name,
    ),
  );
const play = (item: Record<string, unknown>) =>
  page(
    `void window['player-service'].playMusicWithReplaceQueue([arguments[0]], { startItem: arguments[0] });
     return true;`,
    item,
  );
const toasts = () =>
  page<string[]>(`return [...document.querySelectorAll('.toast')].map((node) => node.textContent.trim())`);

beforeAll(async () => {
  server = createServer((_request, response) => {
    asked++;
    response
      .writeHead(200, { 'Content-Type': 'application/json' })
      .end('{"url":"https://example.invalid/a.mp3"}');
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(await install(SCRIPT(`${base}/address`))).toEqual({ success: true });
  expect(await install(BROKEN_SCRIPT)).toEqual({ success: true });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

it('the source check names the switch that the refused address needs', async () => {
  await page(`location.hash = '#/plugin-manager'; return true;`);
  await waitFor('the source card', () =>
    page<boolean>(
      `return !!document.querySelector('.source-card [data-action="check"], [data-action="check"]')`,
    ),
  );
  await app.click('main', '[data-action="check"]');
  const badge = await checkedBadge('自建音源');
  expect(badge.title).toContain(SWITCH);
  expect(badge.title).not.toContain('网络连接失败');
  expect(badge.title).not.toContain('音源脚本');
  expect(asked).toBe(0);
});

it("the source check shows the error a script's handler threw", async () => {
  const badge = await checkedBadge('出错音源');
  expect(badge.title).toContain(OWN_ERROR);
  expect(badge.title).not.toContain(SWITCH);
});

it('playing says the address was refused and names the switch', async () => {
  await waitFor('the check toasts to fade', async () => (await toasts()).length === 0, { timeoutMs: 60_000 });
  await play({
    platform: 'kw',
    id: 'song-1',
    songmid: 'song-1',
    title: '自建歌曲',
    artist: '歌手',
    duration: 60,
  });
  const toast = await waitFor(
    'the failure toast',
    async () => (await toasts()).find((text) => text.includes(SWITCH)),
    {
      timeoutMs: 60_000,
    },
  );
  expect(toast).not.toContain('暂时无法播放');
  expect(asked).toBe(0);
});

it("playing a track whose script throws shows the script's error", async () => {
  await play({
    platform: 'wy',
    id: 'song-2',
    songmid: 'song-2',
    title: '出错歌曲',
    artist: '歌手',
    duration: 60,
  });
  // The toast names the script as well as its error.
  const toast = await waitFor(
    'the failure toast',
    async () => (await toasts()).find((text) => text.includes(THROWN)),
    { timeoutMs: 60_000 },
  );
  expect(toast).toContain('音源脚本「出错音源 v1.0.0」出错');
  expect(toast).not.toContain('暂时无法播放');
  expect(toast).not.toContain(SWITCH);
});
