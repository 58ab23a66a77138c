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
// correct, behind `extendedHeader` when given: the tag library reads such chains by recursion.
function chapterChain(depth: number, version: 3 | 4, extendedHeader?: Buffer): Buffer {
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
  const body = Buffer.concat([...(extendedHeader ? [extendedHeader] : []), ...parts]);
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

// A chunk of a RIFF file (WAV: little-endian sizes) or a FORM file (AIFF: big-endian), its size
// `declared` when given, its zero pad byte after an odd length.
function chunk(id: string, content: Buffer, bigEndian = false, declared = content.length): Buffer {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  if (bigEndian) head.writeUInt32BE(declared, 4);
  else head.writeUInt32LE(declared, 4);
  return Buffer.concat([head, content, Buffer.alloc(declared === content.length ? content.length % 2 : 0)]);
}

// A RIFF or FORM file with `chunks` appended, its size set and its signature made `signature`.
function withChunks(file: Buffer, chunks: Buffer[], bigEndian = false, signature?: string): Buffer {
  const bytes = Buffer.concat([file, ...chunks]);
  if (bigEndian) bytes.writeUInt32BE(bytes.length - 8, 4);
  else bytes.writeUInt32LE(bytes.length - 8, 4);
  if (signature) bytes.write(signature, 0, 'latin1');
  return bytes;
}

// Files whose chapter chains the checks in front of the tag library do not find, each a layout the
// library reads differently from them; before the tag workers each crashed the player.
function crashLayouts(mp3: Buffer, wav: Buffer, aiff: Buffer): Record<string, Buffer> {
  const chain = chapterChain(20000, 4);
  // The library skips six bytes of a version 3 extended header, the checks ten; the checks take a
  // version 4 size of 00 00 00 86 as 6, the library as 134.
  const extended3 = Buffer.from([0, 0, 0, 6, 0, 0]);
  const extended4 = Buffer.concat([Buffer.from([0, 0, 0, 0x86, 1, 0]), Buffer.alloc(0x86 - 6)]);
  // After an odd chunk the library skips only a zero pad byte: here it reads "i" + "d3 " as the
  // next chunk's name, the checks the four bytes after it.
  const oddPad = Buffer.concat([
    chunk('odd ', Buffer.alloc(0), false, 1),
    Buffer.from('x'),
    chunk('id3 ', chain),
  ]);
  // The checks look at the first 4,096 chunks only.
  const manyChunks = Array.from({ length: 4100 }, () => chunk('JUNK', Buffer.alloc(0)));
  return {
    'junk-before-tag.mp3': Buffer.concat([Buffer.from('JUNK'), chain, mp3]),
    'extended-header.mp3': Buffer.concat([chapterChain(20000, 3, extended3), mp3]),
    'v24-extended-header.mp3': Buffer.concat([chapterChain(20000, 4, extended4), mp3]),
    'rf64.wav': withChunks(wav, [chunk('id3 ', chain)], false, 'RF64'),
    'rifx.wav': withChunks(wav, [chunk('id3 ', chain)], false, 'RIFX'),
    'forx.aiff': withChunks(aiff, [chunk('ID3 ', chain, true)], true, 'FORX'),
    'odd-chunk-pad.wav': withChunks(wav, [oddPad]),
    'many-chunks.wav': withChunks(wav, [...manyChunks, chunk('id3 ', chain)]),
    // The checks read the tag no further than its chunk's end, the library reads it whole.
    'short-id3-chunk.wav': withChunks(wav, [chunk('id3 ', chain, false, 10)]),
  };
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

// The hover text of the mark on the row titled `title`, found by typing it into the page's search
// (the table shows only the rows in view).
async function tagNoteOf(title: string): Promise<string | null> {
  await waitFor('the search field of the page', () =>
    page<boolean>(
      `(() => { const input = document.querySelector('.p-local-music__search input');
         if (!input) return false;
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true; })()`,
      title,
    ),
  );
  const rows = await waitFor(`the row of ${title}`, rowTagNotes, { until: (shown) => title in shown });
  return rows[title];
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

  it('lists the tracks beside files whose tags crash the tag library, says why, and stays up', async () => {
    const folder = join(root, 'Crash');
    mkdirSync(folder);
    makeTrack(join(folder, 'first.mp3'), '前一首');
    makeTrack(join(folder, 'last.mp3'), '后一首');
    makeTrack(join(folder, 'tone.wav'));
    makeTrack(join(folder, 'tone.aiff'));
    const bad = crashLayouts(
      audioOf(readFileSync(join(folder, 'first.mp3'))),
      readFileSync(join(folder, 'tone.wav')),
      readFileSync(join(folder, 'tone.aiff')),
    );
    for (const [name, bytes] of Object.entries(bad)) writeFileSync(join(folder, name), bytes);
    rmSync(join(folder, 'tone.wav'));
    rmSync(join(folder, 'tone.aiff'));
    // A scan does not look for AIFF files; the commands read whatever they are given.
    const scanned = Object.keys(bad).filter((name) => !name.endsWith('.aiff'));
    const stemOf = (name: string) => name.slice(0, name.lastIndexOf('.'));

    expect(await sync([music, folder])).toMatchObject({ added: 2 + scanned.length, removed: 0 });
    const items = await library();
    for (const title of ['前一首', '后一首'])
      expect(items.find((item) => item.title === title)).toMatchObject({ artist: '歌手' });
    for (const name of scanned)
      expect(items.find((item) => item.title === stemOf(name))).toMatchObject({ artist: '' });
    for (const name of Object.keys(bad))
      expect(await app.invoke('main', 'local_parse_meta', { filePath: join(folder, name) })).toEqual({
        ok: false,
        error: '读取标签时程序崩溃，文件可能已损坏',
      });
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
    for (const name of scanned)
      expect(await tagNoteOf(stemOf(name))).toBe('无法读取标签：读取标签时程序崩溃，文件可能已损坏');
    expect(await tagNoteOf('前一首')).toBeNull();
    expect(await tagNoteOf('后一首')).toBeNull();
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
    await waitFor('the mended row', () => tagNoteOf('junk-before-tag'), { until: (note) => note === null });
    expect(await tagNoteOf('extended-header')).toBe('无法读取标签：读取标签时程序崩溃，文件可能已损坏');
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
