// A source script's signed address of a plain MP3 expires after its first use: played through the
// relay, the audio element only learns "unsupported source", the relay knows the upstream's 403, and
// the player gets a fresh address from the script once and plays.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeTone, serveBytes, waitFor, type RunningApp } from '../harness';
import { playerView, startScriptedSource, type ScriptedSource } from './scripted-source';

let setup: ScriptedSource | undefined;
let app: RunningApp;
let base: string;
let body: Buffer;
const expired = new Set<string>();
const served = new Map<string, { ok: number; refused: number }>();

const SOURCE = `/*!
 * @name 签名源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
let signature = 0;
on(EVENT_NAMES.request, ({ info }) =>
  Promise.resolve(BASE + '/song.mp3?sig=' + (info.musicInfo.songmid === 'warm' ? 'warm' : ++signature)));
send(EVENT_NAMES.inited, { sources: { kw: { name: '签名源', type: 'music', actions: ['musicUrl'] } } });`;

const player = () => playerView(app);

beforeAll(async () => {
  setup = await startScriptedSource({
    name: 'expired',
    script: SOURCE,
    prepare: (folder) => {
      body = readFileSync(makeTone(folder, 'song', 30));
    },
    serve: (request, response) => {
      const address = new URL(request.url ?? '/', 'http://x');
      const signature = address.searchParams.get('sig') ?? '';
      if (address.pathname !== '/song.mp3' || !signature) return void response.writeHead(404).end();
      const count = served.get(signature) ?? { ok: 0, refused: 0 };
      served.set(signature, count);
      if (expired.has(signature)) {
        count.refused += 1;
        return void response.writeHead(403, { 'Content-Type': 'text/plain' }).end('signature expired');
      }
      count.ok += 1;
      serveBytes(request, response, body);
    },
  });
  ({ app, base } = setup);
});

afterAll(() => setup?.stop());

it('refreshes an expired address of a plain stream once and plays', async () => {
  // The first song of a fresh app waits for the web view's media framework, which can outlast the
  // short time a refreshed address has to start on a loaded machine: a first song warms it up.
  await app.execute(
    'main',
    `const item = { platform: 'kw', id: 'warm', title: '预热', artist: '测试', duration: 30 };
     void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });`,
  );
  await waitFor(
    'a first song to play',
    async () => {
      const state = await player();
      if (state.currentMusic?.id === 'warm' && state.playerState === 2)
        await app.execute('main', "void window['player-service'].resume();");
      return state;
    },
    {
      until: (state) => state.currentMusic?.id === 'warm' && state.playerState === 1,
      timeoutMs: 90_000,
      intervalMs: 1000,
    },
  );

  // Its first use went elsewhere: from now on the first signature is refused.
  const first = await fetch(`${base}/song.mp3?sig=1`);
  expect(first.status).toBe(200);
  await first.arrayBuffer();
  expired.add('1');

  await app.execute(
    'main',
    `const item = { platform: 'kw', id: 'signed', title: '签名歌曲', artist: '测试', duration: 30 };
     void window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });`,
  );
  const playing = await waitFor('the song to play from a fresh address', player, {
    until: (state) => state.currentMusic?.id === 'signed' && state.playerState === 1,
    timeoutMs: 60_000,
  });
  await waitFor('its time to move on', player, {
    until: (state) => state.progress.currentTime > playing.progress.currentTime + 1,
  });
  expect(served.get('1')?.refused).toBeGreaterThan(0);
  expect(served.get('2')?.ok).toBeGreaterThan(0);
  // Refreshed once: no third address was asked for.
  expect(served.has('3')).toBe(false);

  // Only the main window's player may ask the relay about its streams.
  const refused = await app.invoke('lyric', 'forwarder_get_upstream_status', { diagnosticId: 'x:1' });
  expect(refused).toMatchObject({ ok: false, error: '仅主窗口可以查询音源状态' });
});
