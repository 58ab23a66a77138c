import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { binary, RunningApp, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// A scan whose tag reader was not there, then is; and a scan of files whose tags are megabytes.
// The player runs from a copy of its program whose tag worker is put beside it only later.

interface Item {
  title: string;
  artist: string;
  localPath: string;
  tagError?: string;
}

let app: RunningApp;
let root: string;
let program: string;

function makeTrack(path: string, title?: string) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=1'];
  if (title) args.push('-id3v2_version', '3', '-metadata', `title=${title}`, '-metadata', 'artist=歌手');
  else args.push('-write_id3v2', '0', '-map_metadata', '-1');
  execFileSync('ffmpeg', [...args, path]);
}

// An ID3v2.3 tag with one TIT2 frame of `title` (Latin-1) in front of `audio`.
function withTitle(audio: Buffer, title: string): Buffer {
  const text = Buffer.concat([Buffer.from([0]), Buffer.from(title, 'latin1')]);
  const frame = Buffer.alloc(10);
  frame.write('TIT2', 0, 'latin1');
  frame.writeUInt32BE(text.length, 4);
  const size = frame.length + text.length;
  const header = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]);
  for (let i = 0; i < 4; i++) header[6 + i] = (size >> (21 - 7 * i)) & 0x7f;
  return Buffer.concat([header, frame, text, audio]);
}

const { page, clickText } = sheetPageDriver(() => app);

// The titles of the rows the page's song table shows after `text` is typed into its search.
async function rowsFor(text: string): Promise<string[]> {
  await waitFor('the search field of the page', () =>
    page<boolean>(
      `(() => { const input = document.querySelector('.p-local-music__search input');
         if (!input) return false;
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true; })()`,
      text,
    ),
  );
  return waitFor(
    `the rows for ${text}`,
    () =>
      page<string[]>(
        `[...document.querySelectorAll('.song-table__row .song-table__td--title')].map((cell) => cell.textContent)`,
      ),
    { until: (titles) => titles.length > 0 && titles.every((title) => title.includes(text)) },
  );
}

function sync(paths: string[]) {
  return app.executeAsync<Record<string, number>>(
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

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-rereads-e2e-'));
  mkdirSync(join(root, 'bin'));
  program = join(root, 'bin', 'ulvo-player');
  copyFileSync(binary, program);
  app = await startApp({ binary: program });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('local music scans', () => {
  it('reads again the files it could not read once the reader is back, whatever their size and time', async () => {
    const folder = join(root, 'Music');
    mkdirSync(folder);
    makeTrack(join(folder, 'one.mp3'), '第一首');
    makeTrack(join(folder, 'two.mp3'), '第二首');

    expect(await sync([folder])).toMatchObject({ added: 2 });
    const before = await library();
    expect(before.map((item) => item.title).sort()).toEqual(['one', 'two']);
    for (const item of before) expect(item.tagError).toBe('无法启动读取标签的程序');

    copyFileSync(join(dirname(binary), 'ulvo-tag-worker'), join(root, 'bin', 'ulvo-tag-worker'));
    expect(await sync([folder])).toMatchObject({ added: 0, updated: 2, removed: 0, unchanged: 0 });
    const after = await library();
    expect(after.map((item) => item.title).sort()).toEqual(['第一首', '第二首']);
    for (const item of after) {
      expect(item.artist).toBe('歌手');
      expect(item).not.toHaveProperty('tagError');
    }
    // Read, the files count as unchanged again.
    expect(await sync([folder])).toMatchObject({ updated: 0, unchanged: 2 });
  });

  it('keeps a bounded part of megabyte titles, and the page lists and searches them', async () => {
    const folder = join(root, 'Long');
    mkdirSync(folder);
    makeTrack(join(folder, 'plain.mp3'));
    const audio = readFileSync(join(folder, 'plain.mp3'));
    rmSync(join(folder, 'plain.mp3'));
    for (let i = 0; i < 16; i++)
      writeFileSync(join(folder, `long${i}.mp3`), withTitle(audio, `Song${i}-${'x'.repeat(3_000_000)}`));

    expect(await sync([folder])).toMatchObject({ added: 16 });
    const items = (await library()).filter((item) => item.localPath.startsWith(folder));
    expect(items).toHaveLength(16);
    for (const item of items) {
      expect(item.title).toMatch(/^Song\d+-x+$/);
      expect(item.title.length).toBe(1024);
    }

    expect(await clickText('.l-sidebar__item', '本地音乐')).toBe(true);
    for (const text of ['Song7-', 'Song12-']) {
      const rows = await rowsFor(text);
      expect(rows).toHaveLength(1);
      expect(rows[0].length).toBe(1024);
    }
  });
});
