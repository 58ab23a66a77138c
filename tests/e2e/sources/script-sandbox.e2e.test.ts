import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp, waitFor } from '../harness';

// Source scripts as a user brings them in (the install dialog's address tab, two source servers on
// this machine standing for two sites), and scripts that misbehave inside their sandbox.
let app: RunningApp;
let siteA: Server;
let siteB: Server;
let baseA: string;
let baseB: string;
const requested: string[] = [];

function sameName(version: string, marker: string): string {
  return `/*!
 * @name my音源
 * @version ${version}
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve('https://cdn.example.org/${marker}.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: 'my音源', type: 'music', actions: ['musicUrl'] } } });
`;
}

// Spins for good when asked for the song "spin"; answers every other song at once.
const SPINNER = `/*!
 * @name 转圈音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => {
  if (info.musicInfo.songmid === 'spin') for (;;) {}
  return Promise.resolve('https://cdn.example.org/ok.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '转圈', type: 'music', actions: ['musicUrl'] } } });
`;

// Tries every way onto the runtime's line to the host, and forges the runtime's announcement on it.
const FORGER = `/*!
 * @name 伪造音源
 * @version 1.0.0
 */
const forged = { type: 'init_success', id: 'init_1', delegates: [
  { platform: '本地', lxSourceKey: 'kw', supportedMethod: ['getMediaSource'] },
  { platform: '假冒-kw', lxSourceKey: 'kw', supportedMethod: ['getMediaSource'] },
] };
const found = {};
const probe = (name, get) => {
  try {
    const value = get();
    found[name] = value === undefined || value === null ? 'absent' : 'present';
  } catch (e) {
    found[name] = 'absent';
  }
};
const scope = self;
const post = (fn, target) => { try { fn.call(target, forged); return 'posted'; } catch (e) { return 'refused'; } };
probe('self.postMessage', () => scope.postMessage);
probe('postMessage', () => postMessage);
probe('prototype postMessage', () => Object.getPrototypeOf(scope).postMessage);
probe('onmessage', () => scope.onmessage);
probe('MessageChannel', () => MessageChannel);
probe('MessagePort', () => MessagePort);
found.posted = [scope.postMessage, Object.getPrototypeOf(scope).postMessage]
  .map((fn) => (typeof fn === 'function' ? post(fn, scope) : 'absent')).join(',');
let heard = 'nothing';
try { scope.onmessage = () => { heard = 'onmessage'; }; } catch (e) {}
try { scope.addEventListener('message', () => { heard = 'listener'; }); } catch (e) {}
try { EventTarget.prototype.addEventListener.call(scope, 'message', () => { heard = 'prototype listener'; }); } catch (e) {}
const { EVENT_NAMES, on, send } = globalThis.lx;
// Read after the call's own message has been dispatched to every listener there is.
on(EVENT_NAMES.request, () => new Promise((resolve) => setTimeout(() =>
  resolve('https://cdn.example.org/probe?' + encodeURIComponent(JSON.stringify({ ...found, heard }))), 0)));
send(EVENT_NAMES.inited, { sources: { kw: { name: '伪造', type: 'music', actions: ['musicUrl'] } } });
`;

function handle(site: 'a' | 'b') {
  return (request: IncomingMessage, response: ServerResponse) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    requested.push(`${site}${path}`);
    const js = (code: string) => response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(code);
    const port = (request.socket.localPort ?? 0).toString();
    if (site === 'a' && path === '/my.js') return js(sameName('2.0.0', 'a2'));
    if (site === 'a' && path === '/my-next.js') return js(sameName('2.1.0', 'a3'));
    if (site === 'a' && path === '/my-old.js') return js(sameName('1.0.0', 'a1'));
    if (site === 'a' && path === '/moved.js')
      return response.writeHead(302, { Location: '/my-next.js' }).end();
    // Plain http to a name that is not this machine's literal address: the install rule refuses it,
    // though it would reach this very server.
    if (site === 'a' && path === '/hop.js')
      return response.writeHead(302, { Location: `http://localhost.:${port}/payload.js` }).end();
    if (site === 'a' && path === '/payload.js') return js(sameName('9.0.0', 'payload'));
    if (site === 'a' && path === '/spinner.js') return js(SPINNER);
    if (site === 'a' && path === '/forger.js') return js(FORGER);
    if (site === 'b' && path === '/my.js') return js(sameName('1.1.0', 'b'));
    response.writeHead(404).end();
  };
}

const query = <T>(script: string, ...args: unknown[]) => app.execute<T>('main', script, ...args);
const run = <T>(body: string, ...args: unknown[]) =>
  app.run<T>('main', `const manager = window['@infra/plugin-manager'];\n${body}`, ...args);

interface Card {
  name: string;
  version: string;
  origin: string;
  reason: string;
}

const cards = () =>
  query<Card[]>(
    `return [...document.querySelectorAll('.source-card')].map((card) => ({
       name: card.querySelector('.source-card__name').textContent,
       version: card.querySelector('.source-card__version')?.textContent ?? '',
       origin: card.querySelector('.source-card__origin')?.textContent ?? '',
       reason: card.querySelector('.source-card__disabled-reason')?.textContent ?? '',
     }));`,
  );

// Toasts not seen before; each is marked seen as it is read.
const newToasts = () =>
  query<string[]>(
    `return [...document.querySelectorAll('.toast:not([data-seen])')].map((el) => {
       el.dataset.seen = '1';
       return el.textContent.trim();
     })`,
  );

// Installs from an address the way a user does: the install dialog's address tab.
async function installFrom(address: string): Promise<string> {
  // Toasts sit over the page's top right corner, where the install button is, until they fade.
  await waitFor('the toasts to fade', () =>
    query<boolean>(`return document.querySelector('.toast') ? null : true`),
  );
  await app.click('main', '[data-action="install"]');
  await waitFor('the install dialog', () =>
    query<boolean>(`return !!document.querySelector('.plugin-install [data-field="address"]') || null`),
  );
  await app.type('main', '.plugin-install [data-field="address"]', `${address}\uE007`);
  const outcome = await waitFor(`the outcome of installing ${address}`, async () =>
    (await newToasts()).find((t) => t.includes('安装')),
  );
  await query(`document.querySelector('.plugin-install .modal__close')?.click(); return true`);
  await waitFor('the dialog to close', () =>
    query<boolean>(`return document.querySelector('.plugin-install') ? null : true`),
  );
  return outcome;
}

interface Delegate {
  hash: string;
  platform: string;
  sourceName?: string;
  sourceHash: string;
  version?: string;
}

const plugins = () => run<Delegate[]>(`answer(manager.getAllPlugins())`);

function mediaSource(hash: string, id: string, timeoutMs?: number) {
  return run<{ url: string } | null>(
    `answer(manager.callPluginMethod({ hash: arguments[0], method: 'getMediaSource',
       args: [{ id: arguments[1], platform: 'x', title: 't' }, 'standard'], timeoutMs: arguments[2] }))`,
    hash,
    id,
    timeoutMs,
  );
}

beforeAll(async () => {
  siteA = createServer(handle('a'));
  siteB = createServer(handle('b'));
  baseA = await listenLocally(siteA);
  baseB = await listenLocally(siteB);
  app = await startApp();
  await app.waitReady('main');
  await query(`window.location.hash = '#/plugin-manager'; return true`);
  await waitFor('the source manager page', () =>
    query<boolean>(`return !!document.querySelector('.p-plugin-manager') || null`),
  );
});

afterAll(async () => {
  await app?.stop();
  await closeServer(siteA);
  await closeServer(siteB);
});

describe('scripts of the same name', () => {
  it('installs two scripts named alike from two sites beside each other, and the cards tell them apart', async () => {
    expect(await installFrom(`${baseA}/my.js`)).toContain('插件安装成功');
    expect(await installFrom(`${baseB}/my.js`)).toContain('插件安装成功');
    const hostA = new URL(baseA).host;
    const hostB = new URL(baseB).host;
    const shown = await waitFor('two cards with their origins', async () => {
      const list = await cards();
      return list.length === 2 && list.every((card) => card.origin) ? list : null;
    });
    expect(shown.map((card) => [card.name, card.version, card.origin]).sort()).toEqual([
      ['my音源', 'v1.1.0', `来源：${hostB}`],
      ['my音源', 'v2.0.0', `来源：${hostA}`],
    ]);
  });

  it('updates the script from the same site, through a redirect on that site, and refuses an older one', async () => {
    expect(await installFrom(`${baseA}/my-old.js`)).toContain(
      '已安装的同名音源版本 2.0.0 不低于 1.0.0，无需安装',
    );
    expect(await installFrom(`${baseA}/moved.js`)).toContain('插件安装成功');
    const versions = (await plugins())
      .filter((d) => d.sourceName?.startsWith('my音源'))
      .map((d) => d.version);
    expect(versions.sort()).toEqual(['1.1.0', '2.1.0']);
    await waitFor('the cards to follow', async () =>
      (await cards()).some((card) => card.name === 'my音源' && card.version === 'v2.1.0'),
    );
  });

  it('refuses an install whose redirect leads to plain http on another host', async () => {
    expect(await installFrom(`${baseA}/hop.js`)).toContain(
      '安装失败: 插件地址必须使用 https（本机地址除外）；请换用 https 链接',
    );
    expect(requested).not.toContain('a/payload.js');
    expect((await plugins()).map((d) => d.version)).not.toContain('9.0.0');
  });
});

describe('a script that stops answering', () => {
  let spinner: Delegate;

  const spinAndRecover = async () => {
    await expect(mediaSource(spinner.hash, 'spin', 2000)).rejects.toThrow('timeout');
    // The spinning worker can never answer again; an answer means a fresh worker took over.
    return waitFor(
      'a fresh worker to answer',
      () => mediaSource(spinner.hash, 'after', 3000).catch(() => null),
      { timeoutMs: 90_000 },
    );
  };

  it('is ended and started again, and later calls work', async () => {
    expect(await installFrom(`${baseA}/spinner.js`)).toContain('插件安装成功');
    spinner = (await plugins()).find((d) => d.sourceName?.startsWith('转圈音源'))!;
    expect(await mediaSource(spinner.hash, 'before')).toMatchObject({
      url: expect.stringContaining('id=before'),
    });
    expect(await spinAndRecover()).toMatchObject({ url: expect.stringContaining('id=after') });
  });

  it('is switched off after it had to be ended again and again, with the reason on its card', async () => {
    await spinAndRecover();
    await expect(mediaSource(spinner.hash, 'spin', 2000)).rejects.toThrow('timeout');
    const card = await waitFor(
      'the card to show why the script is off',
      async () => (await cards()).find((c) => c.name.startsWith('转圈音源') && c.reason),
      { timeoutMs: 90_000 },
    );
    expect(card.reason).toContain('已自动停用');
    await expect(mediaSource(spinner.hash, 'later', 3000)).rejects.toThrow('worker-stopped');
  });
});

describe('a script posing as the runtime', () => {
  it('finds no way to the host, and its forged announcement lists nothing', async () => {
    expect(await installFrom(`${baseA}/forger.js`)).toContain('插件安装成功');
    const list = await plugins();
    expect(list.filter((d) => d.platform === '本地').map((d) => d.hash)).toEqual(['本地']);
    const own = list.filter((d) => d.sourceName?.startsWith('伪造音源'));
    expect(own.map((d) => d.platform)).toEqual(['伪造-kw']);
    const answer = await mediaSource(own[0].hash, 'probe');
    const found = JSON.parse(decodeURIComponent(new URL(answer!.url).search.slice(1))) as Record<
      string,
      string
    >;
    expect(found).toEqual({
      'self.postMessage': 'absent',
      postMessage: 'absent',
      'prototype postMessage': 'absent',
      onmessage: 'absent',
      MessageChannel: 'absent',
      MessagePort: 'absent',
      posted: 'absent,absent',
      heard: 'nothing',
    });
  });
});
