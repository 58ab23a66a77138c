import { describe, expect, it } from 'vitest';
import type { LocalMusicDocument, LocalMusicEntry } from './library';
import { serializeLibraryDocument } from './serialize';

function entry(n: number): LocalMusicEntry {
  return {
    filePath: `/音乐/\uEF80"${n}".mp3`,
    platform: '本地',
    id: n.toString(16).padStart(16, '0'),
    title: `标题 ${n}\n`,
    artist: '',
    album: 'A\\B',
    duration: n % 3 === 0 ? null : n / 7,
    artwork: null,
    folder: '/音乐',
    fileSize: n,
    fileMtime: 1_700_000_000_000 + n,
    scanFolderId: 'f',
    createdAt: n,
  };
}

const folders = [{ id: 'f', folderPath: '/音乐', lastScanAt: null, createdAt: 1 }];

describe('serializing the library', () => {
  it('writes what JSON.stringify writes, in slices with turns between them', async () => {
    for (const count of [0, 1, 1234]) {
      const doc: LocalMusicDocument = { folders, items: Array.from({ length: count }, (_, n) => entry(n)) };
      let turns = 0;
      const pieces = await serializeLibraryDocument(doc, async () => void turns++, 0);
      expect(pieces.join('')).toBe(JSON.stringify(doc));
      expect(turns).toBe(Math.ceil(count / 500));
    }
  });

  it('keeps keys it does not know and the track list as it was when it began', async () => {
    const items = Array.from({ length: 1200 }, (_, n) => entry(n));
    const doc = { folders, items, extra: { kept: true } } as LocalMusicDocument;
    const pieces = await serializeLibraryDocument(
      doc,
      async () => {
        doc.items = [];
      },
      0,
    );
    expect(JSON.parse(pieces.join(''))).toEqual({ folders, items, extra: { kept: true } });
  });
});
