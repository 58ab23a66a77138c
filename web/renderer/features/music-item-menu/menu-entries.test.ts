import { describe, expect, it } from 'vitest';
import { musicItemMenuEntries, type MenuTrack } from './menu-entries';

const online: MenuTrack = { platform: 'kw', id: 1, album: 'A' };
const noAlbum: MenuTrack = { platform: 'kw', id: 2 };
const downloaded: MenuTrack = { platform: 'kg', id: 3, album: 'B' };
const local: MenuTrack = { platform: '本地', id: 'l1', localPath: '/m/a.mp3' };
const local2: MenuTrack = { platform: '本地', id: 'l2', localPath: '/m/b.mp3' };
const station: MenuTrack = { platform: 'radio-browser', id: 'r1' };

const isDownloaded = (item: MenuTrack) => item === downloaded;

describe('musicItemMenuEntries', () => {
  const cases: Array<[string, MenuTrack[], string | undefined, string[]]> = [
    [
      'single online track in an own sheet',
      [online],
      'sheet-1',
      [
        'info-id',
        'info-artist',
        'info-album',
        'separator',
        'play-next',
        'add-to-sheet',
        'remove-from-sheet',
        'download',
      ],
    ],
    [
      'single track without album in the queue',
      [noAlbum],
      '__play_queue__',
      ['info-id', 'info-artist', 'separator', 'play-next', 'add-to-sheet', 'remove-from-queue', 'download'],
    ],
    [
      'several tracks: no information block, no reveal, download only for what is missing',
      [online, downloaded],
      '__recently-played__',
      ['play-next', 'add-to-sheet', 'remove-from-recently-played', 'download'],
    ],
    [
      'single downloaded track in the downloaded sheet',
      [downloaded],
      '__downloaded__',
      [
        'info-id',
        'info-artist',
        'info-album',
        'separator',
        'play-next',
        'add-to-sheet',
        'reveal-in-explorer',
        'remove-download-record',
        'delete-local-file',
      ],
    ],
    [
      'single local file',
      [local],
      undefined,
      [
        'info-id',
        'info-artist',
        'separator',
        'play-next',
        'add-to-sheet',
        'reveal-in-explorer',
        'delete-local-music',
      ],
    ],
    ['several local files', [local, local2], undefined, ['play-next', 'add-to-sheet', 'delete-local-music']],
    [
      'a local file beside an online track is not trashed',
      [local, online],
      undefined,
      ['play-next', 'add-to-sheet', 'download'],
    ],
    [
      'station and track in the queue: only removal',
      [station, online],
      '__play_queue__',
      ['remove-from-queue'],
    ],
    ['station and track elsewhere: nothing', [station, online], 'sheet-1', []],
    [
      'single station outside the queue: only its information',
      [station],
      undefined,
      ['info-id', 'info-artist'],
    ],
  ];

  it.each(cases)('%s', (_name, items, sheetId, expected) => {
    expect(musicItemMenuEntries(items, sheetId, isDownloaded)).toEqual(expected);
  });
});
