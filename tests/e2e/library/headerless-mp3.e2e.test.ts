import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// MP3s without a Xing header, which says how long they are: the scan counts their frames, and the
// player bar shows the library's length while the element's own guess is missing or smaller (for a
// low rate it guessed 0:03 of a 12:05 song).
let app: RunningApp;
let folder: string;

const run = (command: string, ...args: string[]) => execFileSync(command, args, { stdio: 'ignore' });

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-headerless-'));
  const music = join(folder, 'music');
  run('mkdir', music);
  run('sox', '-n', '-r', '8000', '-c', '1', join(folder, 'long.wav'), 'synth', '725', 'sine', '440');
  run('lame', '--quiet', '-t', '-b', '8', join(folder, 'long.wav'), join(music, '长歌.mp3'));
  // A quiet start at a low rate, then noise at a high one: a variable rate.
  run(
    'sox',
    '-n',
    '-r',
    '44100',
    '-c',
    '1',
    join(folder, 'quiet.wav'),
    'synth',
    '8',
    'sine',
    '440',
    'vol',
    '0.01',
  );
  run('sox', '-n', '-r', '44100', '-c', '1', join(folder, 'loud.wav'), 'synth', '12', 'whitenoise');
  run('sox', join(folder, 'quiet.wav'), join(folder, 'loud.wav'), join(folder, 'both.wav'));
  run('lame', '--quiet', '-t', '-V', '0', join(folder, 'both.wav'), join(music, '变速.mp3'));
  app = await startApp();
  await app.waitReady('main');
}, 120_000);

afterAll(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('MP3s without a length header', () => {
  it('are scanned at their true length and played showing it', async () => {
    const items = await app.run<{ title: string; duration: number }[]>(
      'main',
      `const library = window['@infra/local-music'];
       answer(library.syncScanFolders([arguments[0]]).then(() => library.getAllMusicItems()));`,
      join(folder, 'music'),
    );
    const length = Object.fromEntries(items.map((item) => [item.title, item.duration]));
    expect.soft(length['长歌']).toBeCloseTo(725, 0);
    expect.soft(length['变速']).toBeCloseTo(20, 0);

    await app.execute(
      'main',
      `const library = window['@infra/local-music'];
       void library.getAllMusicItems().then((all) => {
         const item = all.find((each) => each.title === '长歌');
         return window['player-service'].playMusicWithReplaceQueue([item], { startItem: item });
       });`,
    );
    const time = await waitFor(
      'the song to play with its length shown',
      () =>
        app.execute<string | null>(
          'main',
          `const state = window['player-service'].getState();
           return state.playerState === 1 && state.progress.currentTime >= 3
             ? document.querySelector('.l-player-bar__time')?.textContent ?? null : null;`,
        ),
      { timeoutMs: 60_000 },
    );
    expect(time.endsWith(' / 12:05')).toBe(true);
  });
});
