// Two source scripts that serve the same platform: the one the user set in use is the one asked for
// a track's address, whether the track is played or downloaded with the player bar's 下载 button.
// Each script hands out addresses under its own path on a server of the test's, whose log tells
// which script an address came from.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  closeServer,
  listenLocally,
  makeTone,
  serveBytes,
  startApp,
  waitFor,
  type RunningApp,
} from '../harness';

let app: RunningApp;
let server: Server;
let folder: string;
let base = '';
let body: Buffer;
const fetched: string[] = [];

const script = (name: string, path: string) => `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) =>
  Promise.resolve(${JSON.stringify('BASE')} + '/${path}/' + info.musicInfo.songmid + '.mp3'));
send(EVENT_NAMES.inited, { sources: { wy: { name: '${name}', type: 'music', actions: ['musicUrl'] } } });`;

const item = {
  platform: 'wy',
  id: '7001',
  songmid: '7001',
  title: '同源曲',
  artist: '测试',
  duration: 20,
};

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-same-platform-'));
  body = readFileSync(makeTone(folder, 'track', 20));
  server = createServer((request, response) => {
    fetched.push(new URL(request.url ?? '/', 'http://x').pathname);
    serveBytes(request, response, body);
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
  // The first script is installed first; the second, installed after it, is set in use.
  const installed = await app.executeAsync<unknown[]>(
    'main',
    `const [first, second, done] = arguments;
     const manager = window['@infra/plugin-manager'];
     (async () => {
       const results = [await manager.installPluginFromCode(first), await manager.installPluginFromCode(second)];
       const chosen = (await manager.getAllPlugins()).find((plugin) => plugin.sourceName?.startsWith('后装源'));
       await window['plugin-client'].setActiveSourceHash(chosen.sourceHash);
       done(results);
     })().catch((error) => done([String(error)]));`,
    script('先装源', 'first').replaceAll('"BASE"', JSON.stringify(base)),
    script('后装源', 'second').replaceAll('"BASE"', JSON.stringify(base)),
  );
  expect(installed).toEqual([{ success: true }, { success: true }]);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('two scripts serving one platform', () => {
  it('play and download a track through the script in use', async () => {
    await app.execute(
      'main',
      `void window['player-service'].playMusicWithReplaceQueue([arguments[0]], { startItem: arguments[0] });`,
      item,
    );
    await waitFor('the track played through the script in use', () => fetched.includes('/second/7001.mp3'), {
      timeoutMs: 60_000,
    });
    await app.click('main', '.l-player-bar .download-button');
    await waitFor(
      'the download to finish',
      () =>
        app.execute<boolean>(
          'main',
          "return !!document.querySelector('.l-player-bar .download-button.is-done')",
        ),
      { timeoutMs: 60_000 },
    );
    expect(fetched).not.toContain('/first/7001.mp3');
  });
});
