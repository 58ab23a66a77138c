import { describe, expect, it } from 'vitest';
import {
  LINEAGE_LIMIT,
  decideTrust,
  keptBackNote,
  lineageAfter,
  type RoundFacts,
  type RoundRemote,
} from './round-trust';

const RECORD = { hash: 'H-record', generation: 5 };

function remote(fields: Partial<RoundRemote> = {}): RoundRemote {
  return { hash: 'H-other', writtenHash: null, generation: 6, lineage: [], songs: 3, ...fields };
}

function facts(fields: Partial<RoundFacts> = {}): RoundFacts {
  return { record: RECORD, mark: RECORD.hash, localSongs: 3, remote: remote(), ...fields };
}

describe('what a sync round may remove', () => {
  it.each<[string, RoundFacts, string | true]>([
    // The library's side.
    ['the first sync with this server', facts({ record: null }), 'no-record'],
    [
      'a library saved by a build that kept no mark',
      facts({ mark: null, remote: remote({ hash: RECORD.hash }) }),
      'library-changed',
    ],
    [
      'a library the store repaired or a copy put back by hand (another mark)',
      facts({ mark: 'H-older', remote: remote({ hash: RECORD.hash }) }),
      'library-changed',
    ],
    [
      'a library without a song while the server has some',
      facts({ localSongs: 0, remote: remote({ hash: RECORD.hash }) }),
      'library-empty',
    ],
    ['no file on the server', facts({ remote: null }), 'server-missing'],
    // The server's side.
    [
      'the server holds the recorded sheets',
      facts({ remote: remote({ hash: RECORD.hash, generation: 5 }) }),
      true,
    ],
    [
      'the server holds them as written before cleaning',
      facts({ remote: remote({ writtenHash: RECORD.hash, generation: 5 }) }),
      true,
    ],
    [
      'a device not yet updated wrote the recorded sheets again',
      facts({ remote: remote({ hash: RECORD.hash, generation: 0 }) }),
      true,
    ],
    [
      'a device not yet updated wrote other sheets',
      facts({ remote: remote({ generation: 0 }) }),
      'server-unversioned',
    ],
    [
      'an older copy put back on the server',
      facts({ remote: remote({ generation: 4, lineage: [RECORD.hash] }) }),
      'server-older',
    ],
    [
      'another device uploaded over this one under the same count',
      facts({ remote: remote({ generation: 5, lineage: ['H-before'] }) }),
      'server-unrelated',
    ],
    [
      'a later file that does not name the recorded one (an overwrite, then more uploads)',
      facts({ remote: remote({ generation: 7, lineage: ['H-theirs', 'H-before'] }) }),
      'server-unrelated',
    ],
    [
      'a later file of an older build, naming nothing',
      facts({ remote: remote({ generation: 6, lineage: [] }) }),
      'server-unnamed',
    ],
    [
      'a later file made from the recorded one',
      facts({ remote: remote({ generation: 6, lineage: [RECORD.hash] }) }),
      true,
    ],
    [
      'a file a few uploads after the recorded one',
      facts({ remote: remote({ generation: 9, lineage: ['H-3', 'H-2', RECORD.hash, 'H-0'] }) }),
      true,
    ],
  ])('%s', (_, round, expected) => {
    const trust = decideTrust(round);
    expect(trust.trusted ? true : trust.why).toBe(expected);
  });
});

describe('the makings an upload names', () => {
  it('puts the replaced file first, once, and keeps a bounded list', () => {
    expect(lineageAfter('b', ['a', 'b'])).toEqual(['b', 'a']);
    expect(lineageAfter(null, ['a'])).toEqual(['a']);
    const long = Array.from({ length: LINEAGE_LIMIT + 10 }, (_, i) => `h${i}`);
    expect(lineageAfter('new', long)).toHaveLength(LINEAGE_LIMIT);
    expect(lineageAfter('new', long)[0]).toBe('new');
  });
});

describe('what a kept-back removal tells', () => {
  const none = { hereSongs: 0, hereSheets: 0, thereSongs: 0, thereSheets: 0 };
  it('counts songs and sheets by the side that removed them, says why, and nothing when none were kept', () => {
    expect(keptBackNote('server-unversioned', none)).toBeNull();
    const note = keptBackNote('server-unrelated', { ...none, hereSongs: 3, hereSheets: 1, thereSongs: 2 });
    expect(note).toContain('本设备上删除的 3 首歌曲、1 个歌单、其他设备上删除的 2 首歌曲未同步删除');
    expect(note).toContain('本设备太久没有同步');
    expect(note).not.toContain('再次删除');
  });

  it.each<[string, Parameters<typeof keptBackNote>[0], string, string]>([
    ['a device not yet updated', 'server-unversioned', '尚未更新的设备', '更新其他设备'],
    ['a file naming no making', 'server-unnamed', '去掉了文件中的来源字段', '更新其他设备'],
    ['an emptied library', 'library-empty', '本地已没有任何歌曲', '「备份到 WebDAV」'],
    ['a repaired or restored library', 'library-changed', '从备份恢复', '在本设备上再次删除后同步'],
  ])('names a way that works for %s', (_, why, reason, todo) => {
    const note = keptBackNote(why, { ...none, hereSongs: 1 });
    expect(note).toContain(reason);
    expect(note).toContain(todo);
  });
});
