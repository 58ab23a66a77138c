import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeXdgDirs, removeFolder, startApp, waitFor, type RunningApp } from '../harness';

// The transparent lyric window must clear what an earlier frame painted: a line that was replaced
// leaves no pixels behind. The window is read back from the X server as the desktop shows it.
const xdg = makeXdgDirs();
const artifacts = join(process.cwd(), 'tests', 'e2e', 'artifacts');
let app: RunningApp;

beforeAll(async () => {
  app = await startApp({ xdg });
  await app.waitReady('main');
  await app.waitReady('lyric');
  await app.execute('main', `window['@infra/app-config'].setConfigByKey('lyric.enableDesktopLyric', true);`);
  await waitFor('the lyric window to show', lyricWindow);
  // Away from the window, whose hover look is not under test here.
  execFileSync('xdotool', ['mousemove', '--sync', '5', '5']);
});

afterAll(async () => {
  await app?.stop();
  removeFolder(xdg.root);
});

function lyricWindow() {
  return app.x11Windows().find((window) => window.title === 'Ulvo Lyric' && window.mapped);
}

interface Shot {
  width: number;
  height: number;
  rgba: Buffer;
}

function shoot(): Shot {
  const { id, width, height } = lyricWindow()!;
  const rgba = execFileSync('import', ['-window', id, '-depth', '8', 'rgba:-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  return { width, height, rgba };
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Pixels of the box that differ from the window's top-left pixel, where nothing is ever drawn. */
function inkIn(shot: Shot, box: Box): number {
  const at = (x: number, y: number) => shot.rgba.readUInt32BE((y * shot.width + x) * 4);
  const blank = at(1, 1);
  let ink = 0;
  for (let y = Math.max(0, box.top); y < Math.min(shot.height, box.bottom); y++)
    for (let x = Math.max(0, box.left); x < Math.min(shot.width, box.right); x++)
      if (at(x, y) !== blank) ink++;
  return ink;
}

async function publish(line: string): Promise<Box> {
  await app.execute(
    'main',
    `window['@infra/app-sync'].syncAppState({
       musicItem: { platform: 'e2e', id: '9', title: '测试歌', artist: '歌手' },
       playerState: 1,
       currentLrc: { time: 0, lrc: arguments[0], index: 0 },
     });`,
    line,
  );
  return waitFor(`the line ${line}`, () =>
    app.execute<Box | null>(
      'lyric',
      `const inner = document.querySelector('.lyric-text__inner');
       if (!inner || inner.textContent !== arguments[0]) return null;
       const box = inner.getBoundingClientRect();
       return { left: Math.floor(box.left), top: Math.floor(box.top), right: Math.ceil(box.right), bottom: Math.ceil(box.bottom) };`,
      line,
    ),
  );
}

it('clears the old line when the next one is shown', async () => {
  const long = await publish('窗外的麻雀在电线杆上多嘴');
  const before = await waitFor('the long line painted', shoot, { until: (shot) => inkIn(shot, long) > 200 });
  const short = await publish('嗯');
  // Where the long line reached beyond the short one, nothing of it may stay.
  const leftOfShort = { ...long, right: short.left - 4 };
  expect(inkIn(before, leftOfShort)).toBeGreaterThan(100);
  const after = await waitFor('the short line painted', shoot, { until: (shot) => inkIn(shot, short) > 20 });
  const cleared = await waitFor('the old line gone', shoot, {
    until: (shot) => inkIn(shot, leftOfShort) === 0,
  }).catch(() => after);
  mkdirSync(artifacts, { recursive: true });
  execFileSync('import', [
    '-window',
    lyricWindow()!.id,
    join(artifacts, 'lyric-window-after-line-change.png'),
  ]);
  expect(inkIn(cleared, leftOfShort)).toBe(0);
});
