import type { Server } from 'node:http';
import { createServer } from 'node:http';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeXdgDirs,
  removeFolder,
  sleep,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// A script's update address is the script's word, not the user's: with "允许音源访问本机与局域网"
// off it reaches public hosts only, on every hop, and what it serves must be the same script. Each
// refusal reads in Chinese on the card's update action, and the update the app runs by itself at
// start-up keeps the same rules. The public host is played by a second address of this machine
// that the app, under automation only, counts as public; the server on 127.0.0.1 stands for this
// machine and must never be asked: it would hand out a newer text of whichever script asked.
const SWITCH = '允许音源访问本机与局域网';
const PUBLIC_STAND_IN = '127.0.0.2';

let xdg: XdgDirs;
let app: RunningApp;
let local: Server;
let localBase: string;
let localAsked = 0;
let remote: Server;
let remoteBase: string;
let redirected = 0;
let autoAsked = 0;
let autoRedirects = false;

function script(name: string, version: string, updateUrl?: string): string {
  return `/*!
 * @name ${name}
 * @version ${version}${updateUrl ? `\n * @update_url ${updateUrl}` : ''}
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));
send(EVENT_NAMES.inited, { sources: { kw: { name: '${name}', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;
}

const THIS_MACHINE = (name: string) => `${localBase}/newer.js?name=${encodeURIComponent(name)}`;

beforeAll(async () => {
  local = createServer((request, response) => {
    localAsked++;
    const name = new URL(request.url ?? '/', 'http://x').searchParams.get('name') ?? '';
    response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(script(name, 'v9.0.0'));
  });
  localBase = await listenLocally(local);
  remote = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    if (path === '/redirect.js') {
      redirected++;
      return void response.writeHead(302, { Location: THIS_MACHINE('跳转音源') }).end();
    }
    if (path === '/renamed.js')
      return void response.writeHead(200).end(script('别的音源', 'v9.0.0', `${remoteBase}/renamed.js`));
    if (path === '/huge.js') {
      response.on('error', () => undefined);
      return void response.writeHead(200).end(Buffer.alloc(30 * 1024 * 1024, 0x20));
    }
    if (path === '/page.js')
      return void response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><p>登录</p>');
    if (path === '/cut.js') return void request.socket.destroy();
    if (path === '/auto.js') {
      autoAsked++;
      if (autoRedirects) return void response.writeHead(302, { Location: THIS_MACHINE('自动音源') }).end();
      return void response.writeHead(200).end(script('自动音源', 'v1.0.0', `${remoteBase}/auto.js`));
    }
    response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => remote.listen(0, PUBLIC_STAND_IN, resolve));
  remoteBase = `http://${PUBLIC_STAND_IN}:${(remote.address() as { port: number }).port}`;
  xdg = makeXdgDirs();
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(local);
  await closeServer(remote);
  if (xdg) removeFolder(xdg.root);
});

const query = <T>(body: string, ...args: unknown[]) => app.execute<T>('main', body, ...args);
const toasts = () =>
  query<string[]>(`return [...document.querySelectorAll('.toast')].map((node) => node.textContent.trim())`);
const versions = () =>
  app.run<Record<string, string>>(
    'main',
    `answer(window['@infra/plugin-manager'].getAllPlugins().then((list) =>
       Object.fromEntries(list.filter((d) => d.sourceName).map((d) => [d.sourceName.split(' ')[0], d.version]))))`,
  );

// A refused update leaves its confirmation open, for the user to try again or cancel.
async function closeConfirmation(): Promise<void> {
  if (!(await query<boolean>(`return !!document.querySelector('.confirm-modal')`))) return;
  await app.click('main', '.confirm-modal .btn--secondary');
  await waitFor('the confirmation to close', () =>
    query<boolean>(`return !document.querySelector('.modal__backdrop')`),
  );
}

// Each script names its update address; the card's update action fetches it once the user confirms.
const CASES = () =>
  [
    ['a public host redirecting to this machine', '跳转音源', `${remoteBase}/redirect.js`, SWITCH],
    [
      'a name of this machine',
      '本机名音源',
      THIS_MACHINE('本机名音源').replace('127.0.0.1', 'localhost'),
      SWITCH,
    ],
    ['another script', '换名音源', `${remoteBase}/renamed.js`, '更新不能改变音源的名称'],
    ['30 MB', '巨大音源', `${remoteBase}/huge.js`, '超过 4 MB'],
    ['a web page', '网页音源', `${remoteBase}/page.js`, '不是可用的音源脚本'],
    ['a cut connection', '断线音源', `${remoteBase}/cut.js`, '网络连接失败'],
  ] as const;

it('installs the scripts, each naming its update address', async () => {
  for (const [, name, address] of CASES())
    expect(await app.installScript(script(name, 'v1.0.0', address))).toEqual({ success: true });
  await query(`location.hash = '#/plugin-manager'; return true;`);
  await waitFor('the cards', () =>
    query<boolean>(`return document.querySelectorAll('.source-card [data-action="update"]').length === 6`),
  );
});

it.each(CASES().map(([what, name, , reason]) => [what, name, reason]))(
  'with the switch off, an update address that leads to %s is refused in words',
  async (_what, name, reason) => {
    await waitFor('earlier toasts to fade', async () => (await toasts()).length === 0, { timeoutMs: 60_000 });
    await closeConfirmation();
    // The user scrolls the card clear of the player bar, which covers the page's bottom edge.
    const key = await query<string>(
      `const card = [...document.querySelectorAll('.source-card')]
         .find((node) => node.querySelector('.source-card__name').textContent === arguments[0]);
       card.scrollIntoView({ block: 'center' });
       return card.dataset.sourceKey;`,
      name,
    );
    await app.click('main', `[data-source-key="${key}"] [data-action="update"]`);
    await waitFor('the confirmation', () =>
      query<boolean>(`return !!document.querySelector('.confirm-modal')`),
    );
    await app.click('main', '.confirm-modal .btn--primary');
    const toast = await waitFor('the refusal', async () => (await toasts()).find((t) => t.includes('更新')), {
      timeoutMs: 60_000,
    });
    expect(toast).toContain('更新失败: ');
    expect(toast).toContain(reason);
    expect(toast).not.toMatch(/Unknown error|[A-Za-z]{4,}/);
    expect((await versions())[name]).toMatch(/^v?1\.0\.0$/);
    expect(localAsked).toBe(0);
    // The public hop is taken; the refusal comes where the redirect leads.
    if (name === '跳转音源') expect(redirected).toBe(1);
  },
);

it('updates by itself at start-up by the same rules: a redirect to this machine is not followed', async () => {
  const installed = await app.run(
    'main',
    `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]))`,
    `${remoteBase}/auto.js`,
  );
  expect(installed).toEqual({ success: true });
  await app.run(
    'main',
    `answer(window['@infra/app-config'].setConfigByKey('plugin.autoUpdatePlugin', true))`,
  );
  await app.stop();
  autoRedirects = true;
  autoAsked = 0;
  localAsked = 0;
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
  await waitFor('the update address to be asked', () => autoAsked > 0, { timeoutMs: 120_000 });
  // Refused on the way: nothing reaches this machine in the time a followed redirect takes.
  await sleep(3000);
  expect(localAsked).toBe(0);
  expect((await versions())['自动音源']).toMatch(/^v?1\.0\.0$/);
});
