import { describe, expect, it } from 'vitest';
import { makeBackup } from './format';
import { backupPieces, holdsPieces } from './pieces';

const song = (id: number) => ({
  platform: 'qq',
  id: `s${id}`,
  title: `歌 "${id}" \\ ${'😀'.repeat(id % 3)}`,
});
const turn = () => Promise.resolve();
const join = (pieces: Uint8Array[]) => new TextDecoder().decode(Buffer.concat(pieces));

describe('a backup made in pieces', () => {
  it.each([
    ['no sheets', []],
    [
      'empty sheets',
      [
        { id: 'favorite', title: '默认收藏', musicList: [] },
        { id: 'b', title: '', musicList: [] },
      ],
    ],
    [
      'sheets longer than a piece, titles that need escaping',
      [
        { id: 'a', title: '通勤 "晚" \\ \n', musicList: Array.from({ length: 1203 }, (_, i) => song(i)) },
        { id: 'b', title: '健身', musicList: [song(1)] },
      ],
    ],
  ])('is the text of the backup document: %s', async (_, sheets) => {
    for (const descent of [
      undefined,
      { generation: 7, lineage: [] },
      { generation: 8, lineage: ['h"1', 'h2'] },
    ]) {
      const pieces = await backupPieces(sheets, 1234, descent, turn);
      expect(join(pieces)).toBe(JSON.stringify(makeBackup(sheets, 1234, descent)));
    }
  });

  it('is told from what the server read back, byte for byte', async () => {
    const pieces = await backupPieces(
      [{ id: 'a', title: 'A', musicList: [song(1), song(2)] }],
      5,
      undefined,
      turn,
    );
    const bytes = Buffer.concat(pieces);
    expect(await holdsPieces(new Uint8Array(bytes), pieces, turn)).toBe(true);
    const changed = new Uint8Array(bytes);
    changed[changed.length - 3] ^= 1;
    expect(await holdsPieces(changed, pieces, turn)).toBe(false);
    expect(await holdsPieces(new Uint8Array(bytes.subarray(1)), pieces, turn)).toBe(false);
  });
});
