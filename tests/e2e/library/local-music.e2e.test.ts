import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

interface Summary {
  added: number;
  updated: number;
  removed: number;
  unchanged: number;
}

interface Item {
  title: string;
  artist: string;
  localPath: string;
  platform: string;
}

let app: RunningApp;
let root: string;
let music: string;

// One-second tones made with ffmpeg; the MP3 carries tags and a cover.
function makeTrack(path: string | Buffer, title?: string) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=3'];
  if (title) {
    args.push('-f', 'lavfi', '-i', 'color=c=red:s=8x8:d=1', '-map', '0', '-map', '1', '-frames:v', '1');
    args.push(
      '-c:v',
      'png',
      '-id3v2_version',
      '3',
      '-metadata',
      `title=${title}`,
      '-metadata',
      'artist=歌手',
    );
  }
  const plain = join(root, `.tmp${String(path).slice(String(path).lastIndexOf('.'))}`);
  execFileSync('ffmpeg', [...args, plain]);
  renameSync(plain, path);
}

// An m4a (ffmpeg writes "moov" last) whose "moov" ends in `depth` "udta" atoms nested in each
// other, every size correct: a tag reader that descends them by recursion runs out of stack.
function nestUserData(path: string, depth: number) {
  const bytes = readFileSync(path);
  const moov = bytes.lastIndexOf('moov') - 4;
  if (moov + bytes.readUInt32BE(moov) !== bytes.length) throw new Error('moov is not the last atom');
  const chain = Buffer.alloc(8 * depth);
  for (let level = 0; level < depth; level++) {
    chain.writeUInt32BE(8 * (depth - level), 8 * level);
    chain.write('udta', 8 * level + 4, 'latin1');
  }
  bytes.writeUInt32BE(bytes.readUInt32BE(moov) + chain.length, moov);
  writeFileSync(path, Buffer.concat([bytes, chain]));
}

function sync(paths: string[]): Promise<Summary> {
  return app.executeAsync<Summary>(
    'main',
    `const [paths, done] = arguments;
     window['@infra/local-music'].syncScanFolders(paths).then(done, (error) => done({ error: String(error) }));`,
    paths,
  );
}

function library(): Promise<Item[]> {
  return app.executeAsync<Item[]>(
    'main',
    `const done = arguments[0];
     window['@infra/local-music'].getAllMusicItems().then(done, (error) => done([{ error: String(error) }]));`,
  );
}

// Plays a library item the way the player does: the plugin manager asks the local source, which
// answers with the file's asset address; the audio controller sends that through the relay.
function play(item: Item): Promise<{ status: string; error?: string }> {
  return app.executeAsync(
    'main',
    `const [item, done] = arguments;
     const controller = window['web-audio'];
     const { attemptPlayback, monotonicNow } = window['playback-pipeline'];
     attemptPlayback({
       window: { deadline: monotonicNow() + 12000, signal: new AbortController().signal },
       primary: () => window['@infra/plugin-manager'].getMediaSource({ hash: '本地', musicItem: item, quality: 'standard' }),
       play: (source, window) => {
         controller.setTrackSource(source, item);
         return controller.playUntilProgress(window.signal);
       },
     }).then((outcome) => { controller.reset(); done({ status: outcome.status }); },
             (error) => done({ status: 'threw', error: String(error) }));`,
    item,
  );
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-local-e2e-'));
  music = join(root, 'Music');
  mkdirSync(join(music, 'album'), { recursive: true });
  makeTrack(join(music, 'album', 'night.mp3'), '夜曲');
  makeTrack(join(music, 'plain.ogg'));
  makeTrack(join(music, 'gone.wav'));
  // A name that is not UTF-8 (Latin-1 "café").
  makeTrack(Buffer.concat([Buffer.from(join(music, 'caf')), Buffer.from([0xe9]), Buffer.from('.mp3')]));
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('local music library', () => {
  it('turns an added folder into a library', async () => {
    expect(await sync([music])).toMatchObject({ added: 4, updated: 0, removed: 0 });
    const items = await library();
    expect(items.map((item) => item.title).sort()).toEqual(['caf\uFFFD', 'gone', 'plain', '夜曲'].sort());
    expect(items.find((item) => item.title === '夜曲')).toMatchObject({ artist: '歌手', platform: '本地' });
  });

  it('plays local tracks, the one whose name is not UTF-8 included', async () => {
    const items = await library();
    for (const title of ['夜曲', 'caf\uFFFD']) {
      const item = items.find((entry) => entry.title === title)!;
      expect(await play(item)).toEqual({ status: 'playing' });
    }
  });

  it('shows the embedded cover, exported into the cover cache', async () => {
    const item = (await library()).find((entry) => entry.title === '夜曲')!;
    const info = await app.executeAsync<{ artwork?: string } | null>(
      'main',
      `const [item, done] = arguments;
       window['@infra/plugin-manager']
         .callPluginMethod({ platform: '本地', method: 'getMusicInfo', args: [item] })
         .then(done, (error) => done({ error: String(error) }));`,
      item,
    );
    const prefix = 'asset://localhost/';
    expect(info?.artwork?.startsWith(prefix)).toBe(true);
    const cover = decodeURIComponent(info!.artwork!.slice(prefix.length));
    expect(cover.startsWith(join(app.xdg.cache, 'UlvoPlayer', 'covers'))).toBe(true);
    expect(existsSync(cover)).toBe(true);
  });

  it('drops a removed file on the next scan', async () => {
    rmSync(join(music, 'gone.wav'));
    expect(await sync([music])).toMatchObject({ added: 0, removed: 1, unchanged: 3 });
    expect((await library()).map((item) => item.title)).not.toContain('gone');
  });

  it('keeps the library when the folder is gone (a disk unmounted) and catches up when it is back', async () => {
    renameSync(music, `${music}-elsewhere`);
    expect(await sync([music])).toMatchObject({ added: 0, removed: 0, unchanged: 0 });
    expect(await library()).toHaveLength(3);
    renameSync(`${music}-elsewhere`, music);
    expect(await sync([music])).toMatchObject({ added: 0, removed: 0, unchanged: 3 });
  });

  it('lists the tracks beside an m4a whose nested atoms would crash a tag reader, and stays up', async () => {
    const other = join(root, 'Deep');
    mkdirSync(other);
    makeTrack(join(other, 'good.mp3'), '好歌');
    makeTrack(join(other, 'deep.m4a'));
    nestUserData(join(other, 'deep.m4a'), 100000);
    expect(await sync([music, other])).toMatchObject({ added: 2, removed: 0, unchanged: 3 });
    const items = await library();
    expect(items.find((item) => item.title === '好歌')).toMatchObject({ artist: '歌手' });
    // Its tags go unread; the file is listed under its name.
    expect(items.find((item) => item.title === 'deep')).toMatchObject({ artist: '' });
    expect(await sync([music, other])).toMatchObject({ added: 0, removed: 0, unchanged: 5 });
  });
});
