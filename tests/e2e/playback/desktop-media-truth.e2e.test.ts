// What the desktop's media controls read and set over MPRIS is the player's own state: volume,
// speed, what can be done with the queue as it is, relative seeks, positions past the end, and a
// burst of commands from many clients. Driven with playerctl and gdbus on the test's session bus.
import { execFile, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTone, serveBytes, waitFor, type RunningApp } from '../harness';
import {
  playerctl,
  playerView,
  startScriptedSource,
  type PlayerView,
  type ScriptedSource,
} from './scripted-source';

const TRACK_SECONDS = 40;
const BUS_NAME = 'org.mpris.MediaPlayer2.UlvoPlayer';
const PLAYER = 'org.mpris.MediaPlayer2.Player';

let setup: ScriptedSource | undefined;
let app: RunningApp;
let body: Buffer;

const SOURCE = `/*!
 * @name 桌面源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve(BASE + '/track.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '桌面源', type: 'music', actions: ['musicUrl'] } } });`;

const player = () => playerView(app);
const gdbusArgs = (method: string, ...args: string[]) => [
  'call',
  '--session',
  '--dest',
  BUS_NAME,
  '--object-path',
  '/org/mpris/MediaPlayer2',
  '--method',
  method,
  ...args,
];
const gdbus = (method: string, ...args: string[]) =>
  execFileSync('gdbus', gdbusArgs(method, ...args), { encoding: 'utf8' }).trim();
/** A property of the player interface as gdbus prints it, such as "true" or "0.3". */
const property = (name: string) =>
  /^\(<(.*)>,\)$/.exec(gdbus('org.freedesktop.DBus.Properties.Get', PLAYER, name))?.[1] ?? '';
const capabilities = () =>
  Object.fromEntries(
    ['CanPlay', 'CanPause', 'CanSeek', 'CanGoNext', 'CanGoPrevious'].map((n) => [n, property(n)]),
  );

beforeAll(async () => {
  setup = await startScriptedSource({
    name: 'mpris-truth',
    script: SOURCE,
    prepare: (folder) => {
      body = readFileSync(makeTone(folder, 'track', TRACK_SECONDS));
    },
    serve: (request, response) => serveBytes(request, response, body),
  });
  app = setup.app;
});

afterAll(() => setup?.stop());

describe('the media controls tell the truth', () => {
  it('offer nothing to play, seek or skip while the queue is empty', async () => {
    await waitFor('the player on the bus', () => playerctl('status'), {
      until: (status) => status === 'Stopped',
    });
    expect(capabilities()).toEqual({
      CanPlay: 'false',
      CanPause: 'false',
      CanSeek: 'false',
      CanGoNext: 'false',
      CanGoPrevious: 'false',
    });
  });

  it('report and carry out what the desktop sets and seeks', async () => {
    await app.execute(
      'main',
      `const items = ['a', 'b'].map((id) => ({ platform: 'kw', id, title: '曲 ' + id, artist: '测试', duration: ${TRACK_SECONDS} }));
       void window['player-service'].playMusicWithReplaceQueue(items, { startItem: items[0] });`,
    );
    // The first song of a fresh app can outlast the player's start window on a loaded machine (the
    // web view loads its media framework then); the user presses play again.
    await waitFor(
      'the track to play',
      async () => {
        const state = await player();
        if (state.currentMusic && state.playerState === 2)
          await app.execute('main', "void window['player-service'].resume();");
        return state;
      },
      { until: (state) => state.playerState === 1, timeoutMs: 90_000, intervalMs: 1000 },
    );
    await waitFor('the track on the desktop', () => playerctl('status'), { until: (s) => s === 'Playing' });
    await waitFor('what it can do now', capabilities, {
      until: (can) => Object.values(can).every((value) => value === 'true'),
    });

    const near = (value: number, wanted: number) => Math.abs(value - wanted) < 0.001;
    const cases: [string, () => void, (state: PlayerView) => boolean, () => boolean][] = [
      [
        'Volume set to 0.3',
        () => playerctl('volume', '0.3'),
        (state) => near(state.volume, 0.3),
        () => near(Number(property('Volume')), 0.3),
      ],
      [
        'Rate set to 1.5',
        () => gdbus('org.freedesktop.DBus.Properties.Set', PLAYER, 'Rate', '<1.5>'),
        (state) => state.speed === 1.5,
        () => Number(property('Rate')) === 1.5,
      ],
    ];
    for (const [name, act, applied, reported] of cases) {
      act();
      await waitFor(`the player to apply: ${name}`, player, { until: applied });
      await waitFor(`the desktop to read it back: ${name}`, reported);
    }
    expect([Number(property('MinimumRate')), Number(property('MaximumRate'))]).toEqual([0.25, 3]);

    gdbus('org.freedesktop.DBus.Properties.Set', PLAYER, 'Rate', '<1.0>');
    await waitFor('the normal speed', player, { until: (state) => state.speed === 1 });
    const before = (await player()).progress.currentTime;
    playerctl('position', '12+');
    await waitFor('the relative seek', player, {
      until: (state) =>
        state.progress.currentTime >= before + 11 && state.progress.currentTime < TRACK_SECONDS,
    });
    await waitFor('the desktop to follow', () => Number(playerctl('position')), {
      until: (seconds) => seconds >= before + 11,
    });
  });

  it('ignore a position past the end of the track and a speed the player does not offer', async () => {
    const before = await player();
    // The position is in microseconds; the track's id is the one the desktop is shown.
    const track = playerctl('metadata', 'mpris:trackid');
    gdbus(`${PLAYER}.SetPosition`, track, String((TRACK_SECONDS + 100) * 1_000_000));
    gdbus('org.freedesktop.DBus.Properties.Set', PLAYER, 'Rate', '<9.0>');
    // A later request goes the same way: once it has been carried out, the ones before it were not.
    playerctl('volume', '0.5');
    await waitFor('the later request', player, { until: (state) => Math.abs(state.volume - 0.5) < 0.001 });
    const after = await player();
    expect(after.currentMusic?.id).toBe(before.currentMusic?.id);
    expect(after.progress.currentTime).toBeLessThan(TRACK_SECONDS - 5);
    expect(after.playerState).toBe(1);
    expect(after.speed).toBe(1);
  });

  it('move to the new track at once on Next: a seek or a position meant for the track left misses it', async () => {
    const cases: [string, (left: string) => void][] = [
      ['Seek(+1 s)', () => gdbus(`${PLAYER}.Seek`, '1000000')],
      ['SetPosition(<the track left>, 30 s)', (left) => gdbus(`${PLAYER}.SetPosition`, left, '30000000')],
    ];
    for (const [name, act] of cases) {
      await app.execute('main', "window['player-service'].seekTo(21); return true;");
      await waitFor(`the desktop to show 21 s (${name})`, () => Number(playerctl('position')), {
        until: (seconds) => seconds >= 20.5 && seconds < 30,
      });
      const before = await player();
      const left = playerctl('metadata', 'mpris:trackid');
      gdbus(`${PLAYER}.Next`);
      act(left);
      const taken = playerctl('metadata', 'mpris:trackid');
      expect.soft(taken, name).not.toBe(left);
      expect.soft(Number(playerctl('position')), name).toBeLessThan(1.5);

      // The next song plays from its start; once it has played a few seconds, any seek asked for
      // with the skip has long been carried out.
      const after = await waitFor(`the next song to play on (${name})`, player, {
        until: (state) =>
          state.currentMusic?.id !== before.currentMusic?.id &&
          state.playerState === 1 &&
          state.progress.currentTime >= 3,
        timeoutMs: 60_000,
      });
      expect.soft(after.progress.currentTime, name).toBeLessThan(15);
      // The player's report of that song keeps the id the desktop already moved to.
      await waitFor(`the desktop to name the song (${name})`, () => playerctl('metadata', 'xesam:title'), {
        until: (title) => title === `曲 ${after.currentMusic?.id}`,
      });
      expect.soft(playerctl('metadata', 'mpris:trackid'), name).toBe(taken);
    }
  });

  it('stay in step through a burst of 600 commands from 12 clients', async () => {
    const run = promisify(execFile);
    const client = async () => {
      for (let i = 0; i < 50; i++) await run('gdbus', gdbusArgs(`${PLAYER}.Pause`));
    };
    await Promise.all(Array.from({ length: 12 }, client));
    await waitFor('the player to pause', player, { until: (state) => state.playerState === 2 });
    await waitFor('the desktop to show it paused', () => playerctl('status'), {
      until: (s) => s === 'Paused',
    });
    playerctl('play');
    await waitFor('the player to play again', player, { until: (state) => state.playerState === 1 });
    await waitFor('the desktop to show it playing', () => playerctl('status'), {
      until: (s) => s === 'Playing',
    });
  }, 300_000);

  it('keep a Pause that comes right behind Next: the next song starts paused', async () => {
    const send = (method: string) =>
      `dbus-send --session --type=method_call --dest=${BUS_NAME} /org/mpris/MediaPlayer2 ${PLAYER}.${method}`;
    // Two clients one after the other with nothing between them, as a script or a key binding sends
    // them. On a busy machine two programs may start further apart than a fast one's, so the second
    // pair is sent while the app is held, and both reach it at the same moment (dbus-send does not
    // wait for an answer).
    const pairs = [
      ['playerctl', 'playerctl --player=UlvoPlayer next; playerctl --player=UlvoPlayer pause'],
      ['held', `kill -STOP ${app.pid()}; ${send('Next')}; ${send('Pause')}; kill -CONT ${app.pid()}`],
    ];
    for (const [name, pair] of pairs) {
      await app.execute('main', "void window['player-service'].resume();");
      const before = await waitFor(`a song to play (${name})`, player, {
        until: (state) => state.playerState === 1,
      });
      execFileSync('sh', ['-c', pair]);
      const after = await waitFor(`the next song, paused (${name})`, player, {
        until: (state) => state.currentMusic?.id !== before.currentMusic?.id && state.playerState === 2,
        timeoutMs: 60_000,
      });
      await waitFor(`the desktop to show it paused (${name})`, () => playerctl('status'), {
        until: (s) => s === 'Paused',
      });
      expect.soft(after.progress.currentTime, name).toBeLessThan(1.5);
    }
  });

  it('carry out every Next of two or five that reach the app together, and name the song that plays', async () => {
    const send = `dbus-send --session --type=method_call --dest=${BUS_NAME} /org/mpris/MediaPlayer2 ${PLAYER}.Next`;
    const trackNumber = () => Number(/(\d+)$/.exec(playerctl('metadata', 'mpris:trackid'))?.[1]);
    await app.execute(
      'main',
      `const items = Array.from({ length: 12 }, (_, i) => ({ platform: 'kw', id: 'n' + i, title: '曲 n' + i, artist: '测试', duration: ${TRACK_SECONDS} }));
       window['player-service'].setRepeatMode('queue-repeat');
       void window['player-service'].playMusicWithReplaceQueue(items, { startItem: items[0] });`,
    );
    let at = 0;
    for (const count of [2, 5]) {
      await waitFor(
        `song n${at} to play`,
        async () => {
          const state = await player();
          if (state.currentMusic?.id === `n${at}` && state.playerState === 2)
            await app.execute('main', "void window['player-service'].resume();");
          return state;
        },
        {
          until: (state) => state.currentMusic?.id === `n${at}` && state.playerState === 1,
          timeoutMs: 60_000,
        },
      );
      await waitFor(`the desktop to name n${at}`, () => playerctl('metadata', 'xesam:title'), {
        until: (title) => title === `曲 n${at}`,
      });
      const before = trackNumber();
      // Held while the calls arrive, the app finds them all waiting at once, as on a busy desktop.
      execFileSync('sh', [
        '-c',
        `kill -STOP ${app.pid()}; ${Array(count).fill(send).join('; ')}; kill -CONT ${app.pid()}`,
      ]);
      at += count;
      await waitFor(`the player to move ${count} songs on`, player, {
        until: (state) => state.currentMusic?.id === `n${at}`,
        timeoutMs: 60_000,
      });
      await waitFor(`the desktop to name n${at}`, () => playerctl('metadata', 'xesam:title'), {
        until: (title) => title === `曲 n${at}`,
      });
      expect.soft(trackNumber(), `${count} skips`).toBe(before + count);
      expect((await player()).currentMusic?.id).toBe(`n${at}`);
    }
  });
});
