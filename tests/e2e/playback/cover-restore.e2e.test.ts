import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp, type XdgDirs } from '../harness';

// A local track with an embedded cover is played, the app is closed and opened again: the player
// bar that shows the restored track must still show its cover, not the default record.
let xdg: XdgDirs;
let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
  if (xdg) removeFolder(xdg.root);
});

function makeCoveredTrack(path: string) {
  execFileSync('ffmpeg', [
    ...['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=3'],
    ...['-f', 'lavfi', '-i', 'color=c=red:s=8x8:d=1', '-map', '0', '-map', '1', '-frames:v', '1'],
    ...['-c:v', 'png', '-id3v2_version', '3', '-metadata', 'title=封面曲', '-metadata', 'artist=歌手'],
    path,
  ]);
}

// The player bar's cover once its picture has loaded.
const barCover = (running: RunningApp) =>
  running.waitForPage<string>(
    'main',
    `const image = document.querySelector('.l-player-bar__artwork img');
     return image && image.complete && image.naturalWidth > 0 ? image.getAttribute('src') : null;`,
  );

async function launch(): Promise<RunningApp> {
  const running = await startApp({ xdg });
  await running.waitReady('main');
  return running;
}

async function playFromLocalMusic(running: RunningApp) {
  await running.click('main', '.l-sidebar__item[title="本地音乐"]');
  await running.waitForPage('main', `return !!document.querySelector('tr.song-table__row[data-index="0"]');`);
  await running.doubleClick('main', 'tr.song-table__row[data-index="0"] .song-table__td--title');
}

it('keeps showing the embedded cover of the track restored at start, and when it is played again', async () => {
  xdg = makeXdgDirs();
  const music = join(xdg.root, 'Music');
  mkdirSync(music);
  makeCoveredTrack(join(music, 'covered.mp3'));

  app = await launch();
  const scanned = await app.executeAsync<{ added?: number }>(
    'main',
    `const [paths, done] = arguments;
     window['@infra/local-music'].syncScanFolders(paths).then(done, (error) => done({ error: String(error) }));`,
    [music],
  );
  expect(scanned).toMatchObject({ added: 1 });
  await playFromLocalMusic(app);
  const playedCover = await app.waitForPage<string>(
    'main',
    `const image = document.querySelector('.l-player-bar__artwork img');
     const src = image && image.complete && image.naturalWidth > 0 ? image.getAttribute('src') : '';
     return src.startsWith('asset:') ? src : null;`,
  );
  expect(decodeURIComponent(playedCover)).toContain(join(xdg.cache, 'UlvoPlayer', 'covers'));
  await app.stop();
  app = undefined;

  app = await launch();
  await app.waitForPage(
    'main',
    `return document.querySelector('.l-player-bar__title')?.textContent?.includes('封面曲');`,
  );
  expect(await barCover(app)).toBe(playedCover);

  // Every picture the bar shows from here on is noted, so a moment with the default cover counts.
  await app.execute(
    'main',
    `const shown = (window.__coverSeen = []);
     const note = () => { const image = document.querySelector('.l-player-bar__artwork img');
       if (image) shown.push(image.getAttribute('src')); };
     new MutationObserver(note).observe(document.querySelector('.l-player-bar__artwork'),
       { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });`,
  );
  await playFromLocalMusic(app);
  await app.waitForPage('main', `return window['player-service'].getState().playerState === 1;`);
  expect(await barCover(app)).toBe(playedCover);
  const seen = await app.execute<string[]>('main', 'return window.__coverSeen;');
  expect(seen.filter((src) => src !== playedCover)).toEqual([]);
});
