import { describe, expect, it } from 'vitest';
import { mergeSheets } from './merge';
import type { BackupSheet } from './hash';

const sheet = (id: string, title: string, ids: string[]): BackupSheet => ({
  id,
  title,
  musicList: ids.map((n) => ({ platform: 'kw', id: n })),
});
const shape = (list: BackupSheet[]) => list.map((s) => [s.id, s.title, s.musicList.map((m) => m.id).join()]);

describe('mergeSheets', () => {
  it.each([
    {
      name: 'partners by id, then by title with the local id; local songs first without repeats',
      local: [sheet('l1', '通勤', ['1', '2']), sheet('l2', '健身', ['5'])],
      remote: [sheet('r9', '健身', ['6', '5']), sheet('l1', '改名', ['2', '3']), sheet('r3', '新', ['7'])],
      want: [
        ['l1', '通勤', '1,2,3'],
        ['l2', '健身', '5,6'],
        ['r3', '新', '7'],
      ],
    },
    {
      name: 'favourites pair only by id',
      local: [sheet('favorite', '默认收藏', ['1'])],
      remote: [sheet('x', '默认收藏', ['2'])],
      want: [
        ['favorite', '默认收藏', '1'],
        ['x', '默认收藏', '2'],
      ],
    },
  ])('$name', ({ local, remote, want }) => {
    expect(shape(mergeSheets(local, remote))).toEqual(want);
  });

  it('keeps what one side deleted since the base deleted, unless the other side added to it', () => {
    const base = {
      sheets: [
        { id: 's', title: '通勤', keys: ['kw\u00001', 'kw\u00002'] },
        { id: 'gone', title: '旧', keys: ['kw\u00009'] },
        { id: 'dropped', title: '留', keys: [] },
      ],
    };
    const local = [sheet('s', '通勤', ['2']), sheet('dropped', '留', [])];
    const remote = [
      sheet('s', '上班', ['1', '2', '3']),
      sheet('gone', '旧', ['9']),
      sheet('kept2', '又', ['4']),
    ];
    expect(shape(mergeSheets(local, remote, base))).toEqual([
      ['s', '上班', '2,3'],
      ['kept2', '又', '4'],
    ]);
    // A sheet deleted here that the other device added a song to comes back with it.
    const grown = [sheet('s', '通勤', ['1', '2']), sheet('gone', '旧', ['9', '8'])];
    expect(shape(mergeSheets(local, grown, base)).map(([id]) => id)).toEqual(['s', 'gone']);
  });
});
