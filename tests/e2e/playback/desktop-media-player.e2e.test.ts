// The desktop drives the real player: a generated track plays through a fixture source script, and
// `playerctl` on the test's session bus reads what plays and sends the media keys.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { type IncomingMessage, type ServerResponse } from 'node:http';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeTone, serveBytes, waitFor, type RunningApp } from '../harness';
import { playerctl, playerView, startScriptedSource, type ScriptedSource } from './scripted-source';

const TRACK_SECONDS = 40;
let setup: ScriptedSource | undefined;
let app: RunningApp;
const tracks = new Map<string, Buffer>();

function serveTrack(request: IncomingMessage, response: ServerResponse) {
  const body = tracks.get(/^\/track\/(\w)\.mp3$/.exec(request.url ?? '')?.[1] ?? '');
  if (!body) return void response.writeHead(404).end();
  serveBytes(request, response, body);
}

const SOURCE = `/*!
 * @name 桌面源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => Promise.resolve(BASE + '/track/' + info.musicInfo.songmid + '.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '桌面源', type: 'music', actions: ['musicUrl'] } } });`;

const player = () => playerView(app);

beforeAll(async () => {
  setup = await startScriptedSource({
    name: 'mpris',
    script: SOURCE,
    prepare: (folder) => {
      for (const [id, tone] of [
        ['a', 440],
        ['b', 660],
      ] as const) {
        tracks.set(id, readFileSync(makeTone(folder, id, TRACK_SECONDS, { hz: tone })));
      }
    },
    serve: serveTrack,
  });
  app = setup.app;
  await app.execute(
    'main',
    `const items = ['a', 'b'].map((id) => ({ platform: 'kw', id, title: '曲 ' + id, artist: '测试', album: '生成', duration: ${TRACK_SECONDS} }));
     window['player-service'].setRepeatMode('queue-repeat');
     void window['player-service'].playMusicWithReplaceQueue(items, { startItem: items[0] });`,
  );
});

afterAll(() => setup?.stop());

it('shows the playing track and obeys pause, play, seek and next from the desktop', async () => {
  await waitFor('the track on the desktop', () => playerctl('status'), {
    until: (status) => status === 'Playing',
  });
  expect(playerctl('metadata', 'title')).toBe('曲 a');
  expect(playerctl('metadata', 'artist')).toBe('测试');
  expect(playerctl('metadata', 'album')).toBe('生成');
  // One track, one player: the page's own audio element is not announced beside it.
  expect(execFileSync('playerctl', ['--list-all'], { encoding: 'utf8' }).trim().split('\n')).toEqual([
    'UlvoPlayer',
  ]);

  playerctl('pause');
  await waitFor('the player to pause', player, { until: (state) => state.playerState === 2 });
  await waitFor('the desktop to show it paused', () => playerctl('status'), {
    until: (status) => status === 'Paused',
  });

  playerctl('play');
  await waitFor('the player to play again', player, { until: (state) => state.playerState === 1 });

  playerctl('position', '25');
  await waitFor('the seek', player, { until: (state) => state.progress.currentTime >= 24.5 });
  await waitFor('the desktop to follow', () => Number(playerctl('position')), {
    until: (seconds) => seconds >= 24.5,
  });

  playerctl('next');
  await waitFor('the next track', player, { until: (state) => state.currentMusic?.id === 'b' });
  await waitFor('its title on the desktop', () => playerctl('metadata', 'title'), {
    until: (title) => title === '曲 b',
  });
});
