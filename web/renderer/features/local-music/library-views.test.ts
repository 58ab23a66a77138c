import { describe, expect, it } from 'vitest';
import {
  folderName,
  groupAlbums,
  groupArtists,
  groupFolders,
  searchBy,
  selectedKey,
  visibleTracks,
  type LocalTrack,
} from './library-views';
import { folderConflict } from './scan-folders';

const track = (
  title: string,
  artist: string,
  album: string,
  duration: number | null,
  folder = '/m',
): LocalTrack => ({
  title,
  artist,
  album,
  duration,
  folder,
});

const library = [
  track('晴天', '周杰伦', '叶惠美', 269, '/music/周杰伦'),
  track('短铃声', '阿杜', '', 59, '/music/铃声'),
  track('无时长', '', '', null, 'C:\\Users\\me\\下载'),
  track('后来', '刘若英', '我等你', 341, '/music/刘若英'),
  track('七里香', '周杰伦', '七里香', 299, '/music/周杰伦'),
  track('Hello', 'Adele', '25', 295, '/music/adele'),
  track('同名专辑', '别人', '七里香', 200, '/music/别人'),
];

describe('local music views', () => {
  it('with the short-audio filter drops a 59 s track from every grouping and keeps one of unknown length', () => {
    const visible = visibleTracks(library, 60);
    expect(visible.map((item) => item.title)).not.toContain('短铃声');
    expect(visible.map((item) => item.title)).toContain('无时长');
    expect(groupArtists(visible).map((group) => group.name)).not.toContain('阿杜');
    expect(groupFolders(visible).map((group) => group.folder)).not.toContain('/music/铃声');
    expect(visibleTracks(library, 0)).toHaveLength(library.length);
  });

  it('groups artists with their counts in Chinese reading order', () => {
    expect(groupArtists(library)).toEqual([
      { name: '', count: 1 },
      { name: '阿杜', count: 1 },
      { name: '别人', count: 1 },
      { name: '刘若英', count: 1 },
      { name: '周杰伦', count: 2 },
      { name: 'Adele', count: 1 },
    ]);
  });

  it('keeps two artists’ albums of one name in their own folders apart and sorts albums by name', () => {
    expect(groupAlbums(library).map(({ album, artist, count }) => [album, artist, count])).toEqual([
      ['', '', 1],
      ['', '阿杜', 1],
      ['25', 'Adele', 1],
      ['七里香', '别人', 1],
      ['七里香', '周杰伦', 1],
      ['我等你', '刘若英', 1],
      ['叶惠美', '周杰伦', 1],
    ]);
  });

  it('joins an album across artists in one folder and across folders of one artist', () => {
    const tracks = [
      track('天黑', '阿杜', '合唱集', 200, '/m/合唱集'),
      track('后来', '刘若英', '合唱集', 200, '/m/合唱集'),
      track('无名', '', '合唱集', 200, '/m/合唱集'),
      track('一', '周杰伦', '双碟', 200, '/m/双碟/CD1'),
      track('二', '周杰伦', '双碟', 200, '/m/双碟/CD2'),
    ];
    expect(
      groupAlbums(tracks).map(({ album, artist, artists, count }) => [album, artist, artists, count]),
    ).toEqual([
      ['合唱集', '', ['阿杜', '刘若英'], 3],
      ['双碟', '周杰伦', ['周杰伦'], 2],
    ]);
  });

  it('counts the songs of each folder', () => {
    const folders = groupFolders(library);
    expect(folders.find((group) => group.folder === '/music/周杰伦')?.count).toBe(2);
    expect(folders).toHaveLength(6);
  });

  it.each([
    ['/music/周杰伦', '周杰伦'],
    ['C:\\Users\\me\\下载', '下载'],
    ['/music/rock/', 'rock'],
    ['/', '/'],
  ])('names the folder %s by its last segment %s', (path, name) => {
    expect(folderName(path)).toBe(name);
  });

  it('searches the named fields ignoring case', () => {
    const byTitleOrArtist = (item: LocalTrack) => [item.title, item.artist];
    expect(searchBy(library, 'ADELE', byTitleOrArtist).map((item) => item.title)).toEqual(['Hello']);
    expect(searchBy(library, '七里', (item) => [item.title]).map((item) => item.artist)).toEqual(['周杰伦']);
    expect(searchBy(library, '  ', byTitleOrArtist)).toHaveLength(library.length);
  });

  it.each([
    ['the clicked group while it is listed', ['a', 'b'], 'b', 'b'],
    ['the first group once the clicked one is gone', ['a', 'c'], 'b', 'a'],
    ['none in an empty list', [], 'b', null],
  ])('selects %s', (_case, keys, clicked, selected) => {
    expect(selectedKey(keys, clicked)).toBe(selected);
  });
});

describe('scan folder conflicts', () => {
  it.each([
    ['/Music/', ['/Music'], { kind: 'duplicate' }],
    ['/Music/Rock', ['/Music'], { kind: 'inside', parent: '/Music' }],
    ['/Music', ['/Other', '/Music/Rock'], { kind: 'contains', child: '/Music/Rock' }],
    ['/Music2', ['/Music'], null],
    ['/home', ['/'], { kind: 'inside', parent: '/' }],
  ])('adding %s beside %j gives %j', (path, listed, conflict) => {
    expect(folderConflict(path, listed)).toEqual(conflict);
  });
});
