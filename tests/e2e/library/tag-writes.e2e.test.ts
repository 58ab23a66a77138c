import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import {
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeServer, listenLocally, RunningApp, startApp } from '../harness';

let app: RunningApp;
let root: string;
let server: Server;
let coverUrl: string;

// An 8x8 red PNG, the cover every write here puts in.
let png: Buffer;

function ffmpeg(...args: string[]): string {
  return execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { encoding: 'utf8' });
}

// An ID3v2 tag of `version` from frames of [name, content]: three-letter names and three-byte sizes
// in version 2, synchsafe sizes in version 4.
function id3Tag(version: 2 | 4, frames: [string, Buffer][]): Buffer {
  const parts = frames.map(([id, content]) => {
    const size = Buffer.alloc(version === 2 ? 3 : 4);
    if (version === 2) size.writeUIntBE(content.length, 0, 3);
    else for (let i = 0; i < 4; i++) size[i] = (content.length >> (21 - 7 * i)) & 0x7f;
    return Buffer.concat([
      Buffer.from(id, 'latin1'),
      size,
      version === 2 ? Buffer.alloc(0) : Buffer.alloc(2),
      content,
    ]);
  });
  const body = Buffer.concat(parts);
  const header = Buffer.from([0x49, 0x44, 0x33, version, 0, 0, 0, 0, 0, 0]);
  for (let i = 0; i < 4; i++) header[6 + i] = (body.length >> (21 - 7 * i)) & 0x7f;
  return Buffer.concat([header, body]);
}

// An MP3 tone without a tag, for a tag of the test's making.
function bareMp3(): Buffer {
  const path = join(root, 'bare.mp3');
  ffmpeg('-f', 'lavfi', '-i', 'sine=d=1', path);
  const bytes = readFileSync(path);
  if (bytes.toString('latin1', 0, 3) !== 'ID3') return bytes;
  let size = 0;
  for (let i = 6; i < 10; i++) size = (size << 7) | (bytes[i] & 0x7f);
  return bytes.subarray(10 + size);
}

// ffmpeg's digest of the decoded audio, which a write must leave as it was.
function decodedMd5(path: string): string {
  return ffmpeg('-i', path, '-map', '0:a', '-f', 'md5', '-');
}

// Several tag writes started in the same turn of the page, as a download's lyric and cover are.
function writeAtOnce(
  calls: Record<string, string>[],
  on: RunningApp = app,
): Promise<{ ok: boolean; error?: string }[]> {
  return on.executeAsync(
    'main',
    `const [calls, done] = arguments;
     Promise.all(calls.map((args) => window.__ULVO_SHELL__.invoke('write_audio_meta', args).then(
       () => ({ ok: true }), (error) => ({ ok: false, error: String(error) }))))
       .then(done);`,
    calls,
  );
}

async function embeddedCover(filePath: string): Promise<Buffer | null> {
  const exported = await app.invoke('main', 'local_export_cover', { filePath });
  if (!exported.ok || typeof exported.value !== 'string') return null;
  return readFileSync(exported.value);
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-tag-writes-e2e-'));
  ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=8x8', '-frames:v', '1', join(root, 'cover.png'));
  png = readFileSync(join(root, 'cover.png'));
  server = createServer((_request, response) => {
    response.writeHead(200, { 'Content-Type': 'image/png' });
    response.end(png);
  });
  coverUrl = `${await listenLocally(server)}/cover.png`;
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('tag writes', () => {
  it('two writes to one file at once both land: the lyric and the cover', async () => {
    for (const round of [1, 2, 3]) {
      const path = join(root, `long-${round}.flac`);
      ffmpeg('-f', 'lavfi', '-i', 'sine=d=60', path);
      const lyric = `[00:01.00]第 ${round} 行`;
      expect(
        await writeAtOnce([
          { filePath: path, lyrics: lyric },
          { filePath: path, coverUrl },
        ]),
      ).toEqual([{ ok: true }, { ok: true }]);
      expect(await app.invoke('main', 'local_read_lyric', { filePath: path })).toEqual({
        ok: true,
        value: lyric,
      });
      expect((await embeddedCover(path))?.equals(png)).toBe(true);
    }
  });

  it('two copies of the player writing one file at once both land: the lyric and the cover', async () => {
    // Another user's player: its own data, its own workers and write turns.
    const other = await startApp();
    try {
      await other.waitReady('main');
      for (const round of [1, 2, 3]) {
        const path = join(root, `shared-${round}.flac`);
        ffmpeg('-f', 'lavfi', '-i', 'sine=d=60', path);
        const lyric = `[00:01.00]第 ${round} 行`;
        expect(
          await Promise.all([
            writeAtOnce([{ filePath: path, lyrics: lyric }]),
            writeAtOnce([{ filePath: path, coverUrl }], other),
          ]),
        ).toEqual([[{ ok: true }], [{ ok: true }]]);
        expect(await app.invoke('main', 'local_read_lyric', { filePath: path })).toEqual({
          ok: true,
          value: lyric,
        });
        expect((await embeddedCover(path))?.equals(png)).toBe(true);
      }
    } finally {
      await other.stop();
    }
  });

  it('tags the file a symbolic link points at, and the link stays a link', async () => {
    mkdirSync(join(root, 'collection'));
    mkdirSync(join(root, 'links'));
    const real = join(root, 'collection', 'song.mp3');
    const link = join(root, 'links', 'song.mp3');
    ffmpeg('-f', 'lavfi', '-i', 'sine=d=1', real);
    symlinkSync(real, link);
    const lyric = '[00:01.00]链接';
    expect(await writeAtOnce([{ filePath: link, lyrics: lyric }])).toEqual([{ ok: true }]);
    expect(lstatSync(link).isSymbolicLink()).toBe(true);
    expect(readlinkSync(link)).toBe(real);
    expect(await app.invoke('main', 'local_read_lyric', { filePath: real })).toEqual({
      ok: true,
      value: lyric,
    });
  });

  it('tags an MP4 file named ".mp3" as the MP4 it is, and its audio still decodes', async () => {
    const path = join(root, 'misnamed.mp3');
    ffmpeg(
      '-f',
      'lavfi',
      '-i',
      'sine=d=2',
      '-c:a',
      'libmp3lame',
      '-metadata',
      'title=标题',
      '-f',
      'mp4',
      path,
    );
    const audio = decodedMd5(path);
    const lyric = '[00:01.00]歌词';
    expect(await writeAtOnce([{ filePath: path, lyrics: lyric }])).toEqual([{ ok: true }]);
    expect(readFileSync(path).toString('latin1', 4, 8)).toBe('ftyp');
    expect(decodedMd5(path)).toBe(audio);
    expect(await app.invoke('main', 'local_parse_meta', { filePath: path })).toMatchObject({
      ok: true,
      value: { title: '标题' },
    });
    expect(await app.invoke('main', 'local_read_lyric', { filePath: path })).toEqual({
      ok: true,
      value: lyric,
    });
  });

  it("shows an older Chinese rip's GBK ID3v1 texts in Chinese, and a lyric write carries them so", async () => {
    const folder = join(root, 'rips');
    mkdirSync(folder);
    const path = join(folder, 'gbk.mp3');
    // 你好世界 by 周杰伦, in GBK, with nothing but an ID3v1 tag.
    const v1 = Buffer.alloc(128);
    v1.write('TAG', 0, 'latin1');
    Buffer.from([0xc4, 0xe3, 0xba, 0xc3, 0xca, 0xc0, 0xbd, 0xe7]).copy(v1, 3);
    Buffer.from([0xd6, 0xdc, 0xbd, 0xdc, 0xc2, 0xd7]).copy(v1, 33);
    writeFileSync(path, Buffer.concat([bareMp3(), v1]));
    const listed = async () => {
      await app.executeAsync(
        'main',
        `const [paths, done] = arguments;
         window['@infra/local-music'].syncScanFolders(paths).then(done, done);`,
        [folder],
      );
      const items = await app.executeAsync<{ title: string; artist: string; localPath: string }[]>(
        'main',
        `const done = arguments[0];
         window['@infra/local-music'].getAllMusicItems().then(done, () => done([]));`,
      );
      return items.filter((item) => item.localPath === path).map(({ title, artist }) => ({ title, artist }));
    };
    expect(await listed()).toEqual([{ title: '你好世界', artist: '周杰伦' }]);

    const lyric = '[00:01.00]歌词';
    expect(await writeAtOnce([{ filePath: path, lyrics: lyric }])).toEqual([{ ok: true }]);
    expect(await listed()).toEqual([{ title: '你好世界', artist: '周杰伦' }]);
    expect(await app.invoke('main', 'local_read_lyric', { filePath: path })).toEqual({
      ok: true,
      value: lyric,
    });
    // Other players take the new ID3v2 tag's texts before the ID3v1 tag's, which stays as it was.
    const bytes = readFileSync(path);
    expect(bytes.subarray(bytes.length - 128).equals(v1)).toBe(true);
    expect(
      execFileSync(
        '/usr/bin/python3',
        [
          '-c',
          'import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1], load_v1=False); print(t["TIT2"], t["TPE1"])',
          path,
        ],
        { encoding: 'utf8' },
      ),
    ).toBe('你好世界 周杰伦\n');
  });

  it('takes a lyric into files as common taggers leave them, keeping their links and tags', async () => {
    // Links as most taggers write them (one inside a chapter), a lyric under the name another
    // tagger uses, an ID3v2 tag in front of a FLAC stream that holds the word "fLaC", an ID3v1
    // tag behind one.
    const make = `
import sys, mutagen
from mutagen.id3 import ID3, CHAP, COMM, TIT2, WCOM, WOAR, WXXX
kind, path = sys.argv[1], sys.argv[2]
if kind == 'links':
    t = ID3()
    t.add(WOAR(url='https://artist.example/'))
    t.add(WCOM(url='https://shop.example/buy'))
    t.add(WXXX(encoding=3, desc='主页', url='https://home.example/'))
    t.add(CHAP(element_id='c1', start_time=0, end_time=500, sub_frames=[WXXX(desc='章', url='https://chapter.example/')]))
    t.save(path, v2_version=3)
elif kind == 'unsynced':
    f = mutagen.File(path)
    f['UNSYNCEDLYRICS'] = '[00:01.00]旧的歌词'
    f.save()
elif kind == 'front':
    t = ID3()
    t.add(COMM(encoding=0, lang='eng', desc='', text=['ripped to fLaC']))
    t.save(path, v2_version=3)
`;
    const links = `
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(sorted(f.pprint() for f in t.values() if f.FrameID != 'USLT'))
`;
    const python = (script: string, ...args: string[]) =>
      execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
    const cases: [string, (path: string) => void][] = [
      ['links.mp3', (path) => python(make, 'links', path)],
      ['unsynced.flac', (path) => python(make, 'unsynced', path)],
      ['unsynced.ogg', (path) => python(make, 'unsynced', path)],
      ['front.flac', (path) => python(make, 'front', path)],
      [
        'behind.flac',
        (path) => {
          const v1 = Buffer.alloc(128);
          v1.write('TAG', 0, 'latin1');
          v1.write('a comment of thirty characters', 97, 'latin1');
          writeFileSync(path, Buffer.concat([readFileSync(path), v1]));
        },
      ],
    ];
    for (const [name, tag] of cases) {
      const path = join(root, name);
      ffmpeg('-f', 'lavfi', '-i', 'sine=d=1', ...(name.endsWith('.mp3') ? ['-write_id3v2', '0'] : []), path);
      tag(path);
      const before = readFileSync(path);
      const linksBefore = name.endsWith('.mp3') ? python(links, path) : '';
      const lyric = `[00:01.00]${name} 的歌词`;
      expect({ name, results: await writeAtOnce([{ filePath: path, lyrics: lyric }]) }).toEqual({
        name,
        results: [{ ok: true }],
      });
      expect(await app.invoke('main', 'local_read_lyric', { filePath: path })).toEqual({
        ok: true,
        value: lyric,
      });
      const after = readFileSync(path);
      if (name.endsWith('.mp3')) expect(python(links, path)).toBe(linksBefore);
      if (name === 'front.flac') {
        const front = before.indexOf('fLaC', before.indexOf('fLaC') + 1);
        expect(after.subarray(0, front).equals(before.subarray(0, front))).toBe(true);
      }
      if (name === 'behind.flac')
        expect(after.subarray(after.length - 128).equals(before.subarray(before.length - 128))).toBe(true);
    }
  });

  it('refuses an Ogg file with a damaged audio page and leaves it as it was', async () => {
    for (const extension of ['opus', 'ogg']) {
      const path = join(root, `damaged.${extension}`);
      ffmpeg('-f', 'lavfi', '-i', 'sine=d=3', '-metadata', `comment=${'c'.repeat(100 * 1024)}`, path);
      const bytes = readFileSync(path);
      bytes[bytes.lastIndexOf('OggS') - 100] ^= 0x10;
      writeFileSync(path, bytes);
      expect(await writeAtOnce([{ filePath: path, lyrics: '[00:01.00]歌词' }])).toEqual([
        { ok: false, error: `音频文件中有校验不符的数据页，写入会掩盖损坏，未写入标签：${path}` },
      ]);
      expect(readFileSync(path).equals(bytes)).toBe(true);
    }
  });

  it('refuses a lyric write that would lose tags the file holds, and leaves the file as it was', async () => {
    const text = (value: string) => Buffer.concat([Buffer.from([0]), Buffer.from(value, 'latin1')]);
    const files: Record<string, Buffer> = {
      // A play counter of five bytes: the library keeps four.
      'counter.mp3': Buffer.concat([
        id3Tag(4, [
          ['TIT2', text('Title')],
          ['POPM', Buffer.from([0x61, 0x40, 0x62, 0, 0xc8, 1, 0, 0, 0, 0])],
        ]),
        bareMp3(),
      ]),
      // ID3v2.2: the tag library renames its frames and drops the ones it has no new name for.
      'old-tag.mp3': Buffer.concat([
        id3Tag(2, [
          ['TT2', text('Title')],
          ['TP1', text('Artist')],
          ['TAL', text('Album')],
          ['COM', text('eng\0comment')],
        ]),
        bareMp3(),
      ]),
    };
    const reasons: Record<string, string> = {
      'old-tag.mp3': '音频文件的 ID3v2.2 标签改写后会丢失内容，未写入标签：',
      'counter.mp3': '音频文件中有无法读取的标签，写入会使其丢失，未写入标签：',
    };
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(root, name);
      writeFileSync(path, bytes);
      expect(await writeAtOnce([{ filePath: path, lyrics: '[00:01.00]歌词' }])).toEqual([
        { ok: false, error: `${reasons[name]}${path}` },
      ]);
      expect(readFileSync(path).equals(bytes)).toBe(true);
    }
  });
});
