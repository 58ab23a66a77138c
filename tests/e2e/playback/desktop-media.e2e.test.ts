// The desktop's view of the player over MPRIS 2 on the test's private session bus. The main window
// publishes here by hand; the player service publishes too, but only when its own state changes,
// which the media commands of the last test make it do.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, sleep, startApp, waitFor } from '../harness';

const BUS_NAME = 'org.mpris.MediaPlayer2.UlvoPlayer';
let app: RunningApp;

const playerctl = (...args: string[]) =>
  execFileSync('playerctl', ['--player=UlvoPlayer', ...args], { encoding: 'utf8' }).trim();

function busNames(): string[] {
  const out = execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus'].concat([
      '--method',
      'org.freedesktop.DBus.ListNames',
    ]),
    { encoding: 'utf8' },
  );
  return [...out.matchAll(/'([^']+)'/g)].map((match) => match[1]);
}

const received = () => app.execute<unknown[]>('main', 'return window.__mediaCommands.splice(0)');

// What a page with a track in its queue allows; desktop clients such as playerctl read nothing from
// a player that cannot play.
const CAPABLE = { canPlay: true, canSeek: true, canGoNext: true, canGoPrevious: true };
const update = (state: Record<string, unknown>, label = 'main') =>
  app.invoke(label, 'desktop_media_update', { state: { ...CAPABLE, ...state } });

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.execute(
    'main',
    `window.__mediaCommands = [];
     window.__ULVO_SHELL__.listen('desktop-media-command', (payload) => window.__mediaCommands.push(payload));`,
  );
  await waitFor('the player on the bus', () => busNames().includes(BUS_NAME));
});

afterAll(() => app?.stop());

it('shows what the main window publishes as now playing', async () => {
  const publishedAt = Date.now();
  const reply = await update({
    title: '晴天',
    artist: '周杰伦',
    album: '叶惠美',
    duration: 269.5,
    status: 'playing',
    position: 10,
  });
  expect(reply).toEqual({ ok: true, value: null });
  expect(playerctl('metadata', 'title')).toBe('晴天');
  expect(playerctl('metadata', 'artist')).toBe('周杰伦');
  expect(playerctl('metadata', 'album')).toBe('叶惠美');
  expect(playerctl('metadata', 'mpris:length')).toBe('269500000');
  expect(playerctl('status')).toBe('Playing');
  // The position moves on between updates while playing.
  await sleep(600);
  const position = Number(playerctl('position'));
  expect(position).toBeGreaterThan(10.4);
  expect(position).toBeLessThanOrEqual(10 + (Date.now() - publishedAt) / 1000);

  await update({
    title: '晴天',
    artist: '周杰伦',
    album: '叶惠美',
    duration: 269.5,
    status: 'paused',
    position: 11,
  });
  expect(playerctl('status')).toBe('Paused');
  expect(Number(playerctl('position'))).toBe(11);

  await update({ status: 'stopped', duration: null, position: 0 });
  expect(playerctl('status')).toBe('Stopped');
  expect(() => playerctl('metadata', 'title')).toThrow();
});

it('tells the desktop when playback jumps', async () => {
  await update({ title: 'Jump', duration: 300, status: 'paused', position: 20 });
  const monitor: ChildProcess = spawn('gdbus', ['monitor', '--session', '--dest', BUS_NAME]);
  let output = '';
  monitor.stdout!.on('data', (chunk: Buffer) => (output += chunk.toString()));
  try {
    await sleep(500);
    await update({ title: 'Jump', duration: 300, status: 'paused', position: 20.2 });
    await update({ title: 'Jump', duration: 300, status: 'paused', position: 150 });
    await waitFor('a Seeked signal', () => output.includes('Seeked'), {
      timeoutMs: 30_000,
    });
    expect(output).toMatch(/Seeked \(int64 150000000,\)/);
    expect(output.match(/Seeked/g)).toHaveLength(1);
  } finally {
    monitor.kill();
  }
});

it('refuses now-playing updates from the other windows', async () => {
  for (const label of ['lyric', 'minimode']) {
    expect(await update({ title: 'X', status: 'playing' }, label)).toEqual({
      ok: false,
      error: '仅主窗口可以更新系统播放状态',
    });
  }
  expect(playerctl('metadata', 'title')).toBe('Jump');
});

it('is the only media player the app puts on the bus while the page plays audio', async () => {
  const playing = await app.executeAsync<string>(
    'main',
    `const done = arguments[0];
     const rate = 8000, samples = rate * 20;
     const view = new DataView(new ArrayBuffer(44 + samples));
     const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
     text(0, 'RIFF'); view.setUint32(4, 36 + samples, true); text(8, 'WAVEfmt ');
     view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
     view.setUint32(24, rate, true); view.setUint32(28, rate, true); view.setUint16(32, 1, true);
     view.setUint16(34, 8, true); text(36, 'data'); view.setUint32(40, samples, true);
     for (let i = 0; i < samples; i++) view.setUint8(44 + i, 128 + Math.round(60 * Math.sin(i / 4)));
     const audio = new Audio(URL.createObjectURL(new Blob([view.buffer], { type: 'audio/wav' })));
     window.__probeAudio = audio;
     audio.play().then(() => done('playing'), (error) => done(String(error)));`,
  );
  expect(playing).toBe('playing');
  await waitFor(
    'the audio to advance',
    async () => (await app.execute<number>('main', 'return window.__probeAudio.currentTime')) > 1,
  );
  await sleep(1000);
  const players = busNames().filter((name) => name.startsWith('org.mpris.MediaPlayer2.'));
  await app.execute('main', 'window.__probeAudio.pause()');
  expect(players).toEqual([BUS_NAME]);
});

const commandsWhen = (count: number) =>
  waitFor(`${count} commands`, async () => {
    await sleep(300);
    return app.execute<unknown[]>(
      'main',
      'const [count] = arguments; return window.__mediaCommands.length >= count ? window.__mediaCommands.splice(0) : undefined',
      count,
    );
  });

it("turns the desktop's requests into the main window's media commands", async () => {
  // The player answers each command with a state of its own (nothing plays here, so it can do
  // nothing); the song is published again before each request, as a playing player would.
  const song = {
    title: 'Song',
    duration: 200,
    status: 'playing',
    position: 5,
  };
  const cases: [string[], unknown][] = [
    [['play'], { action: 'play', position: null }],
    [['pause'], { action: 'pause', position: null }],
    [['play-pause'], { action: 'toggle', position: null }],
    [['stop'], { action: 'pause', position: null }],
    [['next'], { action: 'next', position: null }],
    [['previous'], { action: 'previous', position: null }],
    [['position', '42.5'], { action: 'seek', position: 42.5 }],
    // A relative seek lands 20 s past where the song is by now.
    [['position', '20+'], expect.objectContaining({ action: 'seek' })],
    [['volume', '0.25'], { action: 'volume', position: null, value: 0.25 }],
  ];
  for (const [args, expected] of cases) {
    const publishedAt = Date.now();
    await update(song);
    await received();
    playerctl(...args);
    const [command] = (await commandsWhen(1)) as { position: number | null }[];
    expect(command, args.join(' ')).toEqual(expected);
    if (args[1] === '20+') {
      // The song moves on from 5 s at its speed while the request travels.
      expect(command.position).toBeGreaterThanOrEqual(25);
      expect(command.position).toBeLessThanOrEqual(25 + (Date.now() - publishedAt) / 1000);
    }
  }
});
