import { gzipSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LxPlaylistError, readLxPlaylist, readLxPlaylistAt, type LxPlaylist } from './lx-playlist';

afterEach(() => vi.restoreAllMocks());

const streamOf = (bytes: Uint8Array) => new Blob([bytes as BlobPart]).stream();
const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

function newerItem(source: string, songId: unknown, extra: Record<string, unknown> = {}) {
  return {
    source,
    name: ` 歌${String(songId)} `,
    singer: '歌手',
    interval: '03:25',
    meta: { songId, ...extra },
  };
}

const part = (list: unknown[], name = ' 我的歌单 ') => ({ type: 'playListPart_v2', data: { name, list } });

async function read(bytes: Uint8Array, cap?: number): Promise<LxPlaylist[] | string> {
  try {
    return await readLxPlaylist(streamOf(bytes), cap);
  } catch (error) {
    return error instanceof LxPlaylistError ? error.kind : `unexpected ${String(error)}`;
  }
}

const summary = (lists: LxPlaylist[] | string) =>
  typeof lists === 'string'
    ? lists
    : lists.map((list) => ({
        name: list.name,
        ids: list.musicItems.map((item) => `${item.platform as string}:${item.id as string}`),
        skipped: list.skipped,
      }));

// Ten items: two duplicates, one of an unsupported catalogue ("bi").
const tenItems = [
  ...Array.from({ length: 7 }, (_, i) => newerItem('wy', 100 + i)),
  newerItem('wy', 100),
  newerItem('wy', 101),
  newerItem('bi', 5),
];

// The caps are tried on a small scale, so that no test spends its time on 32 MB; the real cap is
// checked through the size a file declares.
const SMALL_CAP = 256 * 1024;
const bomb = gzipSync(Buffer.alloc(SMALL_CAP + 64 * 1024, 0x20));

describe('LX playlist files', () => {
  it.each([
    {
      name: 'plain JSON with duplicates and an unsupported catalogue',
      bytes: json(part(tenItems)),
      expected: [{ name: '我的歌单', ids: Array.from({ length: 7 }, (_, i) => `wy:${100 + i}`), skipped: 3 }],
    },
    {
      name: 'gzip-compressed',
      bytes: new Uint8Array(gzipSync(JSON.stringify(part([newerItem('kw', 7)])))),
      expected: [{ name: '我的歌单', ids: ['kw:7'], skipped: 0 }],
    },
    {
      name: 'several lists, one without items',
      bytes: json({
        type: 'playList_v2',
        data: [
          { name: 'A', list: [newerItem('tx', 'mid1')] },
          { name: '', list: [] },
        ],
      }),
      expected: [
        { name: 'A', ids: ['tx:mid1'], skipped: 0 },
        { name: '', ids: [], skipped: 0 },
      ],
    },
    {
      name: 'local files only',
      bytes: json(part([{ source: 'local', name: 'a', meta: { songId: 'x', filePath: '/m/a.mp3' } }])),
      expected: [{ name: '我的歌单', ids: [], skipped: 1 }],
    },
    {
      name: 'items missing a name or an id',
      bytes: json(
        part([
          { source: 'wy', name: '  ', meta: { songId: 1 } },
          { source: 'wy', name: 'x' },
        ]),
      ),
      expected: [{ name: '我的歌单', ids: [], skipped: 2 }],
    },
    {
      name: 'the older form keeps its fields on the item',
      bytes: json({
        type: 'playListPart',
        data: { name: 'old', list: [{ source: 'kw', name: 'n', songmid: 9 }] },
      }),
      expected: [{ name: 'old', ids: ['kw:9'], skipped: 0 }],
    },
    { name: 'a gzip bomb', bytes: new Uint8Array(bomb), cap: SMALL_CAP, expected: 'too-large' },
    {
      name: 'a file over the cap',
      bytes: new Uint8Array(SMALL_CAP + 1),
      cap: SMALL_CAP,
      expected: 'too-large',
    },
    {
      name: 'malformed JSON',
      bytes: new TextEncoder().encode('{"type": "playList_v2", "data": ['),
      expected: 'unreadable',
    },
    { name: 'a broken gzip stream', bytes: new Uint8Array([0x1f, 0x8b, 1, 2, 3, 4]), expected: 'unreadable' },
    { name: 'a settings backup', bytes: json({ type: 'setting', data: {} }), expected: 'unreadable' },
    { name: 'a top level that is no object', bytes: json([part([])]), expected: 'unreadable' },
    {
      name: 'a list whose items are no array',
      bytes: json({ type: 'playList_v2', data: [{ name: 'A', list: {} }] }),
      expected: 'unreadable',
    },
  ] as { name: string; bytes: Uint8Array; cap?: number; expected: unknown }[])(
    '$name',
    async ({ bytes, cap, expected }) => {
      expect(summary(await read(bytes, cap))).toEqual(expected);
    },
  );

  it.each([
    [32 * 1024 * 1024 + 1, 'too-large'],
    [32 * 1024 * 1024, 'unreadable'],
  ])('a file that declares %i bytes is %s', async (length, expected) => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(
      new Response('{', { headers: { 'Content-Length': String(length) } }),
    );
    const outcome = await readLxPlaylistAt('asset://localhost/list.json').catch((error: unknown) =>
      error instanceof LxPlaylistError ? error.kind : error,
    );
    expect(outcome).toBe(expected);
  });

  it('an endless gzip stream stops at the cap instead of being read to its end', async () => {
    // A gzip header, then stored deflate blocks of 65535 bytes that are never marked final.
    const block = new Uint8Array(5 + 0xffff).fill(0x20);
    block.set([0x00, 0xff, 0xff, 0x00, 0x00]);
    let pulled = 0;
    const endless = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new Uint8Array([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3]));
      },
      pull(controller) {
        pulled += block.byteLength;
        controller.enqueue(block);
      },
    });
    const cap = 4 * 1024 * 1024;
    // The raw cap is what ends an endless file; the compressed bytes already read must not run on.
    await expect(readLxPlaylist(endless, cap)).rejects.toMatchObject({ kind: 'too-large' });
    expect(pulled).toBeLessThan(cap + 2 * block.byteLength);
  });

  it('maps the catalogue fields and keeps only web addresses', async () => {
    const [list] = (await read(
      json(
        part([
          newerItem('mg', '600', {
            copyrightId: 'C1',
            contentId: 'CT',
            lrcUrl: 'HTTPS://lyr.example/a.lrc',
            mrcUrl: 'javascript:alert(1)',
            picUrl: 'file:///etc/passwd',
            qualitys: [{ type: '128k' }],
            _qualitys: { '128k': true },
          }),
          newerItem('kg', 3, { hash: 'H1', albumAudioId: 77, albumName: ' 专辑 ', picUrl: 'http://p/x.jpg' }),
          newerItem('tx', 'mid', { id: 12345, strMediaMid: 'smm', albumMid: 'am' }),
        ]),
      ),
    )) as LxPlaylist[];
    const [mg, kg, tx] = list.musicItems;
    expect(mg).toMatchObject({
      platform: 'mg',
      id: 'C1',
      copyrightId: 'C1',
      contentId: 'CT',
      lrcUrl: 'HTTPS://lyr.example/a.lrc',
    });
    expect(mg).not.toHaveProperty('mrcUrl');
    expect(mg).not.toHaveProperty('artwork');
    expect(mg).toMatchObject({
      types: [{ type: '128k' }],
      _types: { '128k': true },
      typeUrl: {},
      duration: 205,
    });
    expect(kg).toMatchObject({
      id: 'H1',
      hash: 'H1',
      albumAudioId: 77,
      album: '专辑',
      artwork: 'http://p/x.jpg',
      songmid: 3,
    });
    expect(tx).toMatchObject({
      id: 'mid',
      songId: 12345,
      strMediaMid: 'smm',
      albumMid: 'am',
      title: '歌mid',
    });
  });
});
