import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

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

// An ID3v2 tag (version 3 or 4) holding `depth` chapter frames nested in each other, every size
// correct, behind an extended header when asked: the tag library reads such chains by recursion.
function chapterChain(depth: number, version: 3 | 4, extendedHeader = false): Buffer {
  const size = (value: number) => {
    const out = Buffer.alloc(4);
    if (version === 3) out.writeUInt32BE(value);
    else for (let i = 0; i < 4; i++) out[i] = (value >> (21 - 7 * i)) & 0x7f;
    return out;
  };
  const innermost = Buffer.concat([Buffer.from('TIT2'), size(4), Buffer.from([0, 0, 3]), Buffer.from('abc')]);
  const head = Buffer.concat([Buffer.from('a\0', 'latin1'), Buffer.alloc(16)]);
  const levelSize = 10 + head.length;
  const parts: Buffer[] = [];
  for (let level = depth; level > 0; level--)
    parts.push(
      Buffer.from('CHAP'),
      size((level - 1) * levelSize + innermost.length + head.length),
      Buffer.alloc(2),
      head,
    );
  parts.push(innermost);
  // The extended header's size leaves out its own four bytes in version 3; the library skips six.
  const body = Buffer.concat([...(extendedHeader ? [Buffer.from([0, 0, 0, 6, 0, 0])] : []), ...parts]);
  const synchsafe = Buffer.alloc(4);
  for (let i = 0; i < 4; i++) synchsafe[i] = (body.length >> (21 - 7 * i)) & 0x7f;
  return Buffer.concat([
    Buffer.from('ID3', 'latin1'),
    Buffer.from([version, 0, extendedHeader ? 0x40 : 0]),
    synchsafe,
    body,
  ]);
}

// `mp3` without its own ID3v2 tag.
function audioOf(mp3: Buffer): Buffer {
  if (mp3.toString('latin1', 0, 3) !== 'ID3') return mp3;
  let size = 0;
  for (let i = 6; i < 10; i++) size = (size << 7) | (mp3[i] & 0x7f);
  return mp3.subarray(10 + size);
}

// A WAV file with `tag` as its "id3 " chunk, under the RF64 signature.
function rf64WithTag(wav: Buffer, tag: Buffer): Buffer {
  const chunk = Buffer.alloc(8);
  chunk.write('id3 ', 0, 'latin1');
  chunk.writeUInt32LE(tag.length, 4);
  const bytes = Buffer.concat([wav, chunk, tag, Buffer.alloc(tag.length % 2)]);
  bytes.writeUInt32LE(bytes.length - 8, 4);
  bytes.write('RF64', 0, 'latin1');
  return bytes;
}

const { page, clickText } = sheetPageDriver(() => app);

// What the song table of the page shows: each row's title and the hover text of its mark for tags
// that could not be read (null without one).
const rowTagNotes = () =>
  page<Record<string, string | null>>(
    `Object.fromEntries([...document.querySelectorAll('.song-table__row')].map((row) => {
       const mark = row.querySelector('.p-local-music__tag-error');
       return [row.querySelector('.song-table__td--title').textContent, mark ? mark.getAttribute('title') : null];
     }))`,
  );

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

  it('lists the tracks beside files whose tags crash the tag library, says why, and stays up', async () => {
    const folder = join(root, 'Crash');
    mkdirSync(folder);
    makeTrack(join(folder, 'first.mp3'), '前一首');
    makeTrack(join(folder, 'last.mp3'), '后一首');
    makeTrack(join(folder, 'tone.wav'));
    const audio = audioOf(readFileSync(join(folder, 'first.mp3')));
    const bad = {
      'junk-before-tag.mp3': Buffer.concat([Buffer.from('JUNK'), chapterChain(20000, 4), audio]),
      'extended-header.mp3': Buffer.concat([chapterChain(20000, 3, true), audio]),
      'rf64.wav': rf64WithTag(readFileSync(join(folder, 'tone.wav')), chapterChain(20000, 4)),
    };
    for (const [name, bytes] of Object.entries(bad)) writeFileSync(join(folder, name), bytes);
    rmSync(join(folder, 'tone.wav'));

    expect(await sync([music, folder])).toMatchObject({ added: 5, removed: 0 });
    const items = await library();
    for (const title of ['前一首', '后一首'])
      expect(items.find((item) => item.title === title)).toMatchObject({ artist: '歌手' });
    for (const name of Object.keys(bad)) {
      const stem = name.slice(0, name.lastIndexOf('.'));
      expect(items.find((item) => item.title === stem)).toMatchObject({ artist: '' });
      expect(await app.invoke('main', 'local_parse_meta', { filePath: join(folder, name) })).toEqual({
        ok: false,
        error: '读取标签时程序崩溃，文件可能已损坏',
      });
    }
    // The diagnostic log names each of them with the reason.
    const logs = await app.invoke('main', 'get_diagnostic_logs');
    const records = (logs.value as { content: string }).content
      .split('\n')
      .filter((line) => line.includes('"tag-worker-message"'));
    for (const name of Object.keys(bad))
      expect(
        records.some((line) => line.includes(`读取标签时程序崩溃，文件可能已损坏：${join(folder, name)}`)),
      ).toBe(true);
    // The page lists each of them with its reason, the good files without one.
    expect(await clickText('.l-sidebar__item', '本地音乐')).toBe(true);
    const stems = Object.keys(bad).map((name) => name.slice(0, name.lastIndexOf('.')));
    const notes = await waitFor('the rows of the scanned folder', rowTagNotes, {
      until: (rows) => [...stems, '前一首', '后一首'].every((title) => title in rows),
    });
    for (const stem of stems) expect(notes[stem]).toBe('无法读取标签：读取标签时程序崩溃，文件可能已损坏');
    expect(notes['前一首']).toBeNull();
    expect(notes['后一首']).toBeNull();
    // Still the same player: a file read after them answers.
    expect(
      await app.invoke('main', 'local_parse_meta', { filePath: join(folder, 'last.mp3') }),
    ).toMatchObject({
      ok: true,
      value: { title: '后一首' },
    });
    // Mended, the file is read by the next scan and its row loses the reason.
    makeTrack(join(folder, 'junk-before-tag.mp3'));
    expect(await sync([music, folder])).toMatchObject({ updated: 1 });
    const mended = await waitFor('the mended row', rowTagNotes, {
      until: (rows) => rows['junk-before-tag'] === null,
    });
    expect(mended['extended-header']).toBe('无法读取标签：读取标签时程序崩溃，文件可能已损坏');
  });

  it('reads a file of millions of tiny tag frames within bounds, and the player does not grow with it', async () => {
    const folder = join(root, 'Frames');
    mkdirSync(folder);
    makeTrack(join(folder, 'fine.mp3'), '小歌');
    // Four million empty user text frames: gigabytes of the tag library's objects.
    const frame = Buffer.from([0x54, 0x58, 0x58, 0x58, 0, 0, 0, 1, 0, 0, 0]);
    const frames = Buffer.alloc(frame.length * 4_000_000);
    for (let at = 0; at < frames.length; at += frame.length) frame.copy(frames, at);
    const header = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]);
    for (let i = 0; i < 4; i++) header[6 + i] = (frames.length >> (21 - 7 * i)) & 0x7f;
    const audio = audioOf(readFileSync(join(folder, 'fine.mp3')));
    writeFileSync(join(folder, 'frames.mp3'), Buffer.concat([header, frames, audio]));
    const residentKib = () =>
      Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${app.pid()}/status`, 'utf8'))![1]);

    const before = residentKib();
    expect(await sync([folder])).toMatchObject({ added: 2 });
    expect(residentKib() - before).toBeLessThan(200 * 1024);
    const items = await library();
    expect(items.find((item) => item.title === '小歌')).toMatchObject({ artist: '歌手' });
    expect(items.find((item) => item.title === 'frames')).toMatchObject({ artist: '' });
    const read = await app.invoke('main', 'local_parse_meta', { filePath: join(folder, 'frames.mp3') });
    expect(read.ok).toBe(false);
    expect(['读取标签所需内存超出限制，文件可能已损坏', '读取标签超时，文件可能已损坏']).toContain(
      (read as { error: string }).error,
    );
  });
});
