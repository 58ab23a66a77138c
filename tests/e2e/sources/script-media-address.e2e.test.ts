import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, makeTone, serveBytes, startApp, waitFor } from '../harness';

// A script's own requests to this machine are refused while the user has not allowed it; the
// song address a script returns must be held to the same rule wherever the app fetches it: the
// player's stream and the source check's probe. Each row is an address form that leads to the
// stand-in on this machine (or, for the local network, would: it is refused before any
// connection, so nothing is ever sent there). The public host that redirects to this machine is
// played by a second address of this machine that the app, under automation only, counts as
// public: the redirect must be refused where it is followed.
const SWITCH = '允许音源访问本机与局域网';
const PLAYING = 1;

let folder: string;
let server: Server;
let port: number;
let redirector: Server;
let redirectorPort: number;
let app: RunningApp;
let asked = 0;
let redirected = 0;
const PUBLIC_STAND_IN = '127.0.0.2';

const ADDRESSES = () => ({
  loopback: `http://127.0.0.1:${port}/tone.mp3`,
  'a name for this machine': `http://localhost:${port}/tone.mp3`,
  'the local network': `http://10.255.255.1:${port}/tone.mp3`,
  'a public host redirecting to this machine': `http://${PUBLIC_STAND_IN}:${redirectorPort}/tone.mp3`,
});
type Form = keyof ReturnType<typeof ADDRESSES>;
// Addresses that reach their server but give no song: the user reads why.
const UNPLAYABLE = () => ({
  page: `http://127.0.0.1:${port}/page`,
  busy: `http://127.0.0.1:${port}/busy`,
});

const SCRIPT = (addresses: Record<string, string>) => `/*!
 * @name 地址音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
const addresses = ${JSON.stringify(addresses)};
on(EVENT_NAMES.request, ({ info }) => Promise.resolve(addresses[info.musicInfo.songmid] ?? addresses.loopback));
send(EVENT_NAMES.inited, { sources: { kw: { name: '地址音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

const page = <T>(script: string, ...args: unknown[]) => app.execute<T>('main', script, ...args);
const toasts = () =>
  page<string[]>(`return [...document.querySelectorAll('.toast')].map((node) => node.textContent.trim())`);
const playerState = () => page<number>(`return window['player-service'].getState().playerState`);
const play = (form: string) =>
  page(
    `const item = arguments[0];
     void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });
     return true;`,
    { platform: 'kw', id: form, songmid: form, title: form, artist: '歌手', duration: 60 },
  );

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-script-address-'));
  const body = readFileSync(makeTone(folder, 'tone', 30, { kbps: 64 }));
  server = createServer((request, response) => {
    asked++;
    if (request.url === '/page')
      return response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><p>登录</p>');
    if (request.url === '/busy') return response.writeHead(503).end();
    serveBytes(request, response, body);
  });
  const base = await listenLocally(server);
  port = Number(new URL(base).port);
  redirector = createServer((_request, response) => {
    redirected++;
    response.writeHead(302, { Location: `http://127.0.0.1:${port}/tone.mp3` }).end();
  });
  await new Promise<void>((resolve) => redirector.listen(0, PUBLIC_STAND_IN, resolve));
  redirectorPort = (redirector.address() as { port: number }).port;
  app = await startApp({ env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
  expect(await app.installScript(SCRIPT({ ...ADDRESSES(), ...UNPLAYABLE() }))).toEqual({ success: true });
  // A held address is fetched through the relay only: the rows start once it is listening.
  await waitFor('the relay', async () => (await app.invoke('main', 'forwarder_get_port')).value);
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (redirector) await closeServer(redirector);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

it.each(Object.keys(ADDRESSES()) as Form[])(
  'with the switch off, a returned address on %s is refused and named',
  async (form) => {
    await waitFor('earlier toasts to fade', async () => (await toasts()).length === 0, {
      timeoutMs: 60_000,
    });
    await play(form);
    const toast = await waitFor(
      'the refusal toast',
      async () => (await toasts()).find((text) => text.includes(SWITCH)),
      { timeoutMs: 60_000 },
    );
    expect(toast).not.toContain('暂时无法播放');
    expect(await playerState()).not.toBe(PLAYING);
    expect(asked).toBe(0);
    // The redirect row is refused on the way, not before it: the public host was asked.
    if (form === 'a public host redirecting to this machine') expect(redirected).toBeGreaterThan(0);
  },
);

it("with the switch off, the source check's probe of the returned address is refused", async () => {
  await waitFor('earlier toasts to fade', async () => (await toasts()).length === 0, {
    timeoutMs: 60_000,
  });
  await page(`location.hash = '#/plugin-manager'; return true;`);
  await waitFor('the check button', () =>
    page<boolean>(`return !!document.querySelector('[data-action="check"]')`),
  );
  await app.click('main', '[data-action="check"]');
  const title = await waitFor('the checked badge', () =>
    page<string | null>(
      `const badge = document.querySelector('.source-card .source-card__platform');
       return badge?.dataset.checkState === 'unavailable' ? badge.title : null;`,
    ),
  );
  expect(title).toContain(SWITCH);
  expect(asked).toBe(0);
});

// The window may reach https addresses itself; once the host has refused a lyric address it must
// not try it in the host's place. The stand-in here only counts connections: the refusal comes
// before any TLS would.
it('with the switch off, a lyric address on this machine is not fetched by the window instead', async () => {
  let connections = 0;
  const lyricServer = createNetServer((socket) => {
    connections++;
    socket.destroy();
  });
  await new Promise<void>((resolve) => lyricServer.listen(0, '127.0.0.1', resolve));
  const lrc = `https://127.0.0.1:${(lyricServer.address() as { port: number }).port}/song.lrc`;
  try {
    const lyric = await app.run('main', `answer(window['@infra/plugin-manager'].getLyric(arguments[0]))`, {
      platform: 'kw',
      id: 'lyric',
      songmid: 'lyric',
      title: '无歌词',
      artist: '歌手',
      lrc,
    });
    expect(lyric).toBeNull();
    expect(connections).toBe(0);
  } finally {
    await new Promise((resolve) => lyricServer.close(resolve));
  }
});

it('with the switch on, the song plays from this machine', async () => {
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
  await play('loopback');
  await waitFor('the song to play', playerState, { until: (state) => state === PLAYING, timeoutMs: 60_000 });
  expect(asked).toBeGreaterThan(0);
});

it.each([
  ['a web page', 'page', '音源返回的是网页，不是音频'],
  ['a server error', 'busy', '音源服务器出错（HTTP 503）'],
])('with the switch on, an address that answers with %s says so', async (_name, id, reason) => {
  await page(`window['player-service'].pause(); return true;`);
  await waitFor('earlier toasts to fade', async () => (await toasts()).length === 0, {
    timeoutMs: 60_000,
  });
  await play(id);
  const toast = await waitFor(
    'the reason toast',
    async () => (await toasts()).find((text) => text.includes('这首歌')),
    { timeoutMs: 60_000 },
  );
  expect(toast).toContain(reason);
});
