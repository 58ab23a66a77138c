import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeTone,
  makeXdgDirs,
  removeFolder,
  serveBytes,
  startApp,
  type XdgDirs,
} from '../harness';

// Source scripts installed from a source server on this machine, searched (through the built-in
// adapter of their catalogue, pointed at the same server), resolved and played in the real main
// window, and a broken one that the source check must tell apart.
let app: RunningApp;
// Kept by the test, so the data survives the restart.
let xdg: XdgDirs;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;

function script(name: string, target: string): string {
  return `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}${target}?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '${name}', type: 'music', actions: ['musicUrl'], qualitys: ['128k', '320k'] } } });
`;
}

// The NetEase answers the built-in adapter reads, trimmed to the fields it uses.
function platformAnswer(path: string, query: URLSearchParams): unknown {
  if (path === '/wy/api/search/get/web')
    return { result: { songCount: 1, songs: [{ id: 101, name: '晴天' }] } };
  if (path === '/wy/api/song/detail/' && query.get('ids') === '[101]') {
    return {
      songs: [{ id: 101, name: '晴天', ar: [{ name: '周杰伦' }], al: { name: '叶惠美' }, dt: 269000 }],
    };
  }
  return null;
}

function searchScript(): string {
  return script('搜索音源', '/song.mp3').replace('kw: {', 'wy: {');
}

function handle(request: IncomingMessage, response: ServerResponse) {
  const address = new URL(request.url ?? '/', 'http://x');
  const path = address.pathname;
  if (path.startsWith('/wy/api/')) {
    request.resume();
    const data = platformAnswer(path, address.searchParams);
    if (data === null) return void response.writeHead(404).end();
    return void response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(data));
  }
  if (path === '/search.js') return void response.end(searchScript());
  if (path === '/good.js') return void response.end(script('好音源', '/song.mp3'));
  if (path === '/broken.js') return void response.end(script('坏音源', '/page.html'));
  if (path === '/song.mp3') return serveBytes(request, response, song);
  if (path === '/page.html') {
    return void response.writeHead(200, { 'Content-Type': 'text/html' }).end('<html>blocked</html>');
  }
  response.writeHead(404).end();
}

// The body ends with answer(promise); `manager` is the window's plugin manager.
const run = <T>(body: string, ...args: unknown[]) =>
  app.run<T>('main', `const manager = window['@infra/plugin-manager'];\n${body}`, ...args);

interface Delegate {
  hash: string;
  platform: string;
  sourceName: string;
  sourceHash: string;
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-plugins-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 8));
  server = createServer(handle);
  base = await listenLocally(server);
  xdg = makeXdgDirs();
  app = await startApp({ xdg });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
  if (xdg) removeFolder(xdg.root);
});

describe('sources in the main window', () => {
  let good: Delegate;
  let broken: Delegate;

  it('installs scripts from a source server on this machine, and refuses plain http elsewhere', async () => {
    const refused = await run<{ success: boolean }>(
      `answer(manager.installPlugin('http://example.org/s.js'))`,
    );
    expect(refused.success).toBe(false);

    expect(await run(`answer(manager.installPlugin(arguments[0]))`, `${base}/good.js`)).toEqual({
      success: true,
    });
    expect(await run(`answer(manager.installPlugin(arguments[0]))`, `${base}/broken.js`)).toEqual({
      success: true,
    });

    const plugins = await run<Delegate[]>(`answer(manager.getAllPlugins())`);
    expect(plugins.map((d) => d.platform)).toEqual(['本地', '好音源-kw', '坏音源-kw']);
    [, good, broken] = plugins;
    expect(good.sourceName).toBe('好音源 v1.0.0');
    const stored = readdirSync(join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-plugins'));
    expect(stored).toHaveLength(2);
    const meta = JSON.parse(readFileSync(join(app.xdg.data, 'UlvoPlayer', '.plugin-meta.json'), 'utf8'));
    expect(Object.keys(meta)).toContain(good.hash);
  });

  it('resolves a track to an address of a quality the source offers and plays it', async () => {
    const track = { platform: good.platform, id: '7', songmid: '7', title: '测试', artist: '歌手' };
    const outcome = await run<{
      source: { url: string; quality: string; resolvedPluginHash: string };
      status: string;
    }>(
      `const [hash, item] = arguments;
       const controller = window['web-audio'];
       const started = manager.getMediaSource({
         hash, musicItem: item, quality: 'high', qualityOrder: ['low', 'standard', 'high', 'super'],
         qualityFallbackOrder: 'lower', budgetMs: 10000,
       }).then(async (source) => {
         controller.setTrackSource(source, item);
         await controller.playUntilProgress(new AbortController().signal);
         controller.reset();
         return { source, status: 'playing' };
       });
       answer(started);`,
      good.hash,
      track,
    );
    expect(outcome.status).toBe('playing');
    // The source announced no flac: "high" is skipped and the walk goes down to "standard".
    expect(outcome.source).toMatchObject({
      url: `${base}/song.mp3?id=7`,
      quality: 'standard',
      resolvedPluginHash: good.hash,
    });
  });

  it('tells the working source from the one whose address is a web page', async () => {
    // The check probes the addresses the scripts return, which sit on this machine.
    expect(
      await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
    ).toMatchObject({ ok: true });
    const counts = await run(`answer(window['plugin-client'].checkPluginsAvailability(arguments[0]))`, [
      good.hash,
      broken.hash,
    ]);
    expect(counts).toEqual({ available: 1, unavailable: 1, unsupported: 0 });
  });

  it('makes the last installed script the active source and forgets it when uninstalled', async () => {
    expect(await run(`answer(manager.getActiveSourceHash())`)).toBe(broken.sourceHash);
    expect(await run(`answer(manager.uninstallPlugin(arguments[0]))`, broken.hash)).toEqual({
      success: true,
    });
    expect(await run(`answer(manager.getActiveSourceHash())`)).toBe(good.sourceHash);
    expect(readdirSync(join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-plugins'))).toHaveLength(1);
  });

  it('loads the same script under the same hash after a restart, still active', async () => {
    await app.stop();
    app = await startApp({ xdg });
    await app.waitReady('main');
    const plugins = await run<Delegate[]>(`answer(manager.getAllPlugins())`);
    expect(plugins.map((d) => d.hash)).toEqual(['本地', good.hash]);
    expect(await run(`answer(manager.getActiveSourceHash())`)).toBe(good.sourceHash);
  });

  it('installs a script from a file the user picked, keeping the text as it was', async () => {
    const file = join(folder, '文件音源.js');
    const code = script('文件音源', '/song.mp3');
    writeFileSync(file, code);
    expect(await run(`answer(manager.installPlugin(arguments[0]))`, file)).toEqual({ success: true });
    const plugins = await run<Delegate[]>(`answer(manager.getAllPlugins())`);
    const added = plugins.find((d) => d.platform === '文件音源-kw');
    expect(readFileSync((added as Delegate & { path: string }).path, 'utf8')).toBe(code);
  });

  it('searches a catalogue through the manager and plays what it found', async () => {
    // The platform is the fixture server, which sits on this machine.
    expect(
      await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
    ).toMatchObject({ ok: true });
    await app.execute(
      'main',
      `window['@infra/test-platform-hosts'].set({ 'https://music.163.com': arguments[0] })`,
      `${base}/wy`,
    );
    expect(await run(`answer(manager.installPlugin(arguments[0]))`, `${base}/search.js`)).toEqual({
      success: true,
    });

    const outcome = await run<{ found: Record<string, unknown>[]; url: string; status: string }>(
      `const controller = window['web-audio'];
       const work = manager.callPluginMethod({ platform: 'wy', method: 'search', args: ['晴天', 1, 'music'] })
         .then(async ({ data }) => {
           const hash = (await manager.getAllPlugins()).find((d) => d.platform === data[0].platform).hash;
           const source = await manager.getMediaSource({ hash, musicItem: data[0], quality: 'standard' });
           controller.setTrackSource(source, data[0]);
           await controller.playUntilProgress(new AbortController().signal);
           controller.reset();
           return { found: data, url: source.url, status: 'playing' };
         });
       answer(work);`,
    );
    expect(outcome.found).toMatchObject([
      { id: '101', platform: '搜索音源-wy', title: '晴天', artist: '周杰伦', album: '叶惠美', duration: 269 },
    ]);
    expect(outcome.url).toBe(`${base}/song.mp3?id=101`);
    expect(outcome.status).toBe('playing');
  });
});
