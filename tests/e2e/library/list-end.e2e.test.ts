import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// Every way a user goes to the end of a song list, at the default window size, shows its last
// song: End after clicking a row, a quick drag of the scroll bar's thumb to the bottom, and a jump
// in one step. The keyboard and the drag are the real X keyboard and pointer.
let app: RunningApp;
let root: string;
const LOCAL_SONGS = 40;

const pointer = (...args: (string | number)[]) => execFileSync('xdotool', args.map(String));

interface List {
  name: string;
  count: number;
  path: string;
}
const lists: List[] = [
  { name: 'a sheet of 40 songs', count: 40, path: '' },
  { name: 'a sheet of 20,000 songs', count: 20_000, path: '' },
  { name: '本地音乐', count: LOCAL_SONGS, path: '/local-music' },
];

async function makeSheet(title: string, count: number): Promise<string> {
  return app.run<string>(
    'main',
    `const [title, count] = arguments;
     const sheets = window['@infra/music-sheet'];
     answer((async () => {
       const sheet = await sheets.createSheet({ title });
       const songs = Array.from({ length: count }, (_, i) =>
         ({ platform: 'wy', id: String(i + 1), title: '歌曲 ' + (i + 1), artist: '歌手', album: '专辑' }));
       await sheets.addMusic(sheet.id, songs);
       return sheet.id;
     })());`,
    title,
    count,
  );
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-list-end-e2e-'));
  const music = join(root, 'Music');
  mkdirSync(music);
  const tone = join(root, 'tone.mp3');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=1', tone]);
  // Untagged files: the library names each song after its file.
  for (let i = 1; i <= LOCAL_SONGS; i++)
    copyFileSync(tone, join(music, `本地 ${String(i).padStart(2, '0')}.mp3`));

  app = await startApp();
  await app.waitReady('main');
  lists[0].path = '/local-sheet/' + (await makeSheet('四十首', 40));
  lists[1].path = '/local-sheet/' + (await makeSheet('两万首', 20_000));
  await app.run('main', `answer(window['@infra/local-music'].syncScanFolders([arguments[0]]));`, music);
  const main = app.x11Windows().find((w) => w.title === 'UlvoPlayer' && w.mapped)!;
  execFileSync('xdotool', ['windowactivate', '--sync', main.id]);
}, 240_000);

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

interface Shown {
  rows: number;
  lastTitle: string | null;
  // Whether the last row lies whole inside the part of the list the user sees.
  lastInView: boolean;
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

const shown = (count: number) =>
  app.execute<Shown>(
    'main',
    `const scroller = document.querySelector('.l-app-shell__content');
     const last = document.querySelector('tr.song-table__row[data-index="' + (arguments[0] - 1) + '"]');
     const box = scroller.getBoundingClientRect();
     const bar = document.querySelector('.l-player-bar')?.getBoundingClientRect();
     const bottom = Math.min(box.top + scroller.clientHeight, bar ? bar.top : Infinity);
     const row = last?.getBoundingClientRect();
     return { rows: document.querySelectorAll('tr.song-table__row').length,
              lastTitle: last?.querySelector('.song-table__td--title')?.textContent ?? null,
              lastInView: !!row && row.top >= box.top - 0.5 && row.bottom <= bottom + 0.5,
              scrollTop: scroller.scrollTop, scrollHeight: scroller.scrollHeight,
              clientHeight: scroller.clientHeight };`,
    count,
  );

// Where the page's origin lies on the screen: the pointer is put on the page once and the page says
// where it arrived. The window stays where it is, so this is asked once.
let offset: [number, number] | undefined;
async function screenOffset(): Promise<[number, number]> {
  if (offset) return offset;
  await app.execute(
    'main',
    `window.__pointerAt = null;
     addEventListener('mousemove', (e) => { window.__pointerAt = [e.clientX, e.clientY]; });`,
  );
  const main = app.x11Windows().find((w) => w.title === 'UlvoPlayer' && w.mapped)!;
  let step = 0;
  const at = await waitFor('the pointer on the page', async () => {
    step = (step + 1) % 2;
    pointer('mousemove', '--sync', main.x + 300 + step, main.y + 300 + step);
    return app.execute<number[] | null>('main', 'return window.__pointerAt;');
  });
  offset = [main.x + 300 + step - at[0], main.y + 300 + step - at[1]];
  return offset;
}

// The list from its top. After End the web view may still hold the keyboard's scroll to the end,
// which a script's scrolling does not stop: the user's Home does.
async function openAtTop(list: List) {
  await app.execute('main', `location.hash = '#' + arguments[0];`, list.path);
  await waitFor('the list at its top', async () => {
    const top = await app.execute<boolean | null>(
      'main',
      `const scroller = document.querySelector('.l-app-shell__content');
       if (!scroller || !document.querySelector('tr.song-table__row')) return null;
       scroller.scrollTop = 0;
       return scroller.scrollTop === 0 && document.querySelector('tr.song-table__row[data-index="0"]') !== null;`,
    );
    if (top === false) execFileSync('xdotool', ['key', '--clearmodifiers', 'Home']);
    return top;
  });
}

const ways: [string, () => Promise<void>][] = [
  [
    'End after clicking a row',
    async () => {
      const [dx, dy] = await screenOffset();
      const cell = await app.execute<{ x: number; y: number }>(
        'main',
        `const box = document.querySelector('tr.song-table__row[data-index="1"] .song-table__td--title').getBoundingClientRect();
         return { x: box.left + 10, y: box.top + box.height / 2 };`,
      );
      pointer('mousemove', '--sync', Math.round(cell.x + dx), Math.round(cell.y + dy), 'click', '1');
      await app.waitForPage(
        'main',
        `return document.querySelector('tr.song-table__row[data-index="1"]')?.classList.contains('is-selected');`,
      );
      execFileSync('xdotool', ['key', '--clearmodifiers', 'End']);
    },
  ],
  [
    'a quick drag of the scroll bar to the bottom',
    async () => {
      const [dx, dy] = await screenOffset();
      const track = await app.execute<{ x: number; top: number; bottom: number; thumb: number }>(
        'main',
        `const scroller = document.querySelector('.l-app-shell__content');
         const box = scroller.getBoundingClientRect();
         const thumb = Math.max(scroller.clientHeight * scroller.clientHeight / scroller.scrollHeight, 20);
         return { x: box.right - 3, top: box.top, bottom: box.top + scroller.clientHeight, thumb };`,
      );
      const x = Math.round(track.x + dx);
      pointer('mousemove', '--sync', x, Math.round(track.top + track.thumb / 2 + dy), 'mousedown', '1');
      // Past the track's end in three quick steps, as a flick of the hand does.
      for (const fraction of [0.4, 0.8, 1.1])
        pointer('mousemove', '--sync', x, Math.round(track.top + (track.bottom - track.top) * fraction + dy));
      pointer('mouseup', '1');
    },
  ],
  [
    'a jump in one step',
    async () => {
      await app.execute(
        'main',
        `const scroller = document.querySelector('.l-app-shell__content');
         scroller.scrollTop = scroller.scrollHeight;`,
      );
    },
  ],
];

describe.each(lists)('the end of $name', (list) => {
  it.each(ways)('is reached by %s', async (_way, go) => {
    await openAtTop(list);
    await go();
    const end = await waitFor('the last song in view', () => shown(list.count), {
      until: (now) => now.lastInView,
    });
    expect(end.lastTitle).toMatch(
      list.path === '/local-music' ? /本地 40/ : new RegExp(`歌曲 ${list.count}$`),
    );
  });
});
