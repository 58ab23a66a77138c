import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// The library pages as a new user meets them at the default window size: the first screen, the
// scan dialog, the local music tabs over a small tagged library, and screenshots of the main pages
// kept as test artifacts (ULVO_E2E_ARTIFACTS, else build/e2e-artifacts).
let app: RunningApp;
let root: string;
let music: string;

const ARTIFACTS = process.env.ULVO_E2E_ARTIFACTS ?? resolve(__dirname, '../../../build/e2e-artifacts');

interface Tags {
  title?: string;
  artist?: string;
  album?: string;
  cover?: boolean;
}

// A one-second tone with the given tags (and a small red cover when asked).
function makeTrack(path: string, tags: Tags) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=1'];
  if (tags.cover) {
    args.push('-f', 'lavfi', '-i', 'color=c=red:s=8x8:d=1', '-map', '0', '-map', '1', '-frames:v', '1');
    args.push('-c:v', 'png');
  }
  args.push('-id3v2_version', '3');
  for (const key of ['title', 'artist', 'album'] as const)
    if (tags[key]) args.push('-metadata', `${key}=${tags[key]}`);
  execFileSync('ffmpeg', [...args, path]);
}

const QUEUE_LABEL = '播放列表';

const { page, texts, clickText } = sheetPageDriver(() => app);
const go = (path: string) => page(`(location.hash = '#${path}', true)`);

async function shoot(name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, `${name}.png`), await app.screenshot('main'));
}

// The rows the song table shows, read from its title cells in screen order.
const rowTitles = () => texts('.song-table__td--title');

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-library-views-e2e-'));
  music = join(root, 'Music');
  for (const folder of ['叶惠美', '合唱集', '杂项']) mkdirSync(join(music, folder), { recursive: true });
  makeTrack(join(music, '叶惠美', '01.mp3'), {
    title: '晴天',
    artist: '周杰伦',
    album: '叶惠美',
    cover: true,
  });
  // A compilation: one album, one folder, two artists.
  makeTrack(join(music, '合唱集', '01.mp3'), { title: '天黑', artist: '阿杜', album: '合唱集' });
  makeTrack(join(music, '合唱集', '02.mp3'), { title: '后来', artist: '刘若英', album: '合唱集' });
  // Enough songs in one folder that its open list must show more than a handful of rows.
  const odds = ['安静', '白桦林', '橙色', '大海', '冬天', '风筝', '告白', '海阔天空'];
  odds.forEach((title, i) => makeTrack(join(music, '杂项', `${i}.mp3`), { title, artist: '群星' }));
  makeTrack(join(music, '杂项', 'untagged.mp3'), {});
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('library pages at the default size', () => {
  it('opens on an empty 我喜欢 that disables play all and points to local music', async () => {
    await waitFor('the favourites page', () => texts('.p-local-sheet__hint'), {
      until: (hints) => hints.length === 1,
    });
    expect(await page('document.querySelector(".song-toolbar .btn--primary").disabled')).toBe(true);
    await shoot('01-first-screen');
    expect(await clickText('.p-local-sheet__hint button', '本地音乐')).toBe(true);
    await app.waitForPage('main', `return location.hash === '#/local-music';`);
  });

  it('keeps 开始扫描 disabled until a folder is listed', async () => {
    expect(await waitFor('the local music page', () => clickText('button', '扫描文件夹'))).toBe(true);
    const state = await waitFor('the scan dialog', () =>
      page<{ disabled: boolean; hint: string } | null>(
        `(() => { const dialog = document.querySelector('[role="dialog"]');
           const empty = dialog && dialog.querySelector('.scan-folder-modal__empty');
           const start = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent.includes('开始扫描'));
           return empty && start ? { disabled: start.disabled, hint: empty.textContent } : null; })()`,
      ),
    );
    expect(state).toEqual({ disabled: true, hint: expect.stringContaining('添加文件夹') });
    await clickText('[role="dialog"] button', '取消');
    await waitFor('the dialog to close', () => page<boolean>(`!document.querySelector('[role="dialog"]')`));
  });

  it('lists the songs in pinyin order and names the missing artist', async () => {
    // The web view's own collation: the library's order rests on it.
    expect(
      await page<string[]>(`['天黑', '后来', '晴天', '安静'].sort(new Intl.Collator('zh-CN').compare)`),
    ).toEqual(['安静', '后来', '晴天', '天黑']);
    const summary = await app.executeAsync<{ added: number }>(
      'main',
      `const [paths, done] = arguments;
       window['@infra/local-music'].syncScanFolders(paths).then(done, (error) => done({ error: String(error) }));`,
      [music],
    );
    expect(summary).toMatchObject({ added: 12 });
    const titles = await waitFor('the library', rowTitles, { until: (list) => list.length >= 12 });
    expect(titles.slice(0, 6)).toEqual(['安静', '白桦林', '橙色', '大海', '冬天', '风筝']);
    expect(titles.indexOf('后来')).toBeLessThan(titles.indexOf('晴天'));
    expect(titles.indexOf('晴天')).toBeLessThan(titles.indexOf('天黑'));
    const untagged = await page<string | null>(
      `(() => { const row = [...document.querySelectorAll('.song-table__row')].find((r) => r.querySelector('.song-table__td--title').textContent === 'untagged');
         return row ? row.querySelector('.song-table__td--artist').textContent : null; })()`,
    );
    expect(untagged).toBe('未知作者');
    // Artist and album stay readable beside the title at this width.
    const widths = await page<Record<string, number>>(
      `Object.fromEntries(['title', 'artist', 'album'].map((id) =>
         [id, document.querySelector('.song-table__td--' + id).getBoundingClientRect().width]))`,
    );
    expect(widths.artist).toBeGreaterThanOrEqual(120);
    expect(widths.album).toBeGreaterThanOrEqual(120);
    await shoot('02-local-music-songs');
  });

  it('shows a compilation once, with its cover-bearing neighbours', async () => {
    expect(await clickText('[role="tab"]', '专辑')).toBe(true);
    const albums = await waitFor(
      'the albums',
      () =>
        page<{ name: string; sub: string; cover: boolean }[]>(
          `[...document.querySelectorAll('.p-local-music__group')].map((g) => ({
           name: g.querySelector('.p-local-music__group-name').textContent,
           sub: g.querySelector('.p-local-music__group-sub').textContent,
           cover: !!g.querySelector('.p-local-music__cover img') }))`,
        ),
      { until: (list) => list.some((album) => album.name === '叶惠美' && album.cover) },
    );
    expect(albums.filter((album) => album.name === '合唱集')).toEqual([
      { name: '合唱集', sub: '多位歌手 · 2 首', cover: false },
    ]);
    await shoot('03-local-music-albums');
  });

  it('opens a folder with its whole song list in view', async () => {
    expect(await clickText('[role="tab"]', '文件夹')).toBe(true);
    await waitFor('the folders', () => texts('.p-local-music__group-name'), {
      until: (names) => names.includes('杂项'),
    });
    expect(await clickText('.p-local-music__group', '杂项')).toBe(true);
    const shown = await waitFor(
      'the folder songs',
      () =>
        page<number>(
          `(() => { const box = document.querySelector('.p-local-music__folder-songs');
           const list = document.querySelector('.p-local-music__folders');
           if (!box || !list) return 0;
           const edge = Math.min(box.getBoundingClientRect().bottom, list.getBoundingClientRect().bottom);
           return [...box.querySelectorAll('.song-table__row')].filter((r) => r.getBoundingClientRect().bottom <= edge + 1).length; })()`,
        ),
      { until: (count) => count >= 5 },
    );
    expect(shown).toBeGreaterThanOrEqual(5);
    await shoot('04-local-music-folders');
  });

  it('keeps the player bar and the queue drawer opaque over the list', async () => {
    const alpha = (selector: string) =>
      page<number | null>(
        `(() => { const node = document.querySelector(arguments[0]);
           if (!node) return null;
           const style = getComputedStyle(node);
           const colour = style.backgroundColor.match(/rgba?\\(([^)]+)\\)/);
           const parts = colour ? colour[1].split(',').map(Number) : [];
           return parts.length === 4 ? parts[3] : parts.length === 3 ? 1 : 0; })()`,
        selector,
      );
    expect(await alpha('.l-player-bar')).toBe(1);
    await app.click('main', `.l-player-bar button[aria-label="${QUEUE_LABEL}"]`);
    expect(await waitFor('the queue drawer', () => alpha('.drawer.is-open'))).toBe(1);
    await shoot('05-queue-drawer');
    await app.click('main', `.l-player-bar button[aria-label="${QUEUE_LABEL}"]`);
    await waitFor('the drawer to close', () => page<boolean>(`!document.querySelector('.drawer.is-open')`));
  });

  it('renders the other main pages for the screenshots', async () => {
    await go('/download');
    await waitFor('the download page', () => texts('.p-download'), { until: (all) => all.length > 0 });
    await shoot('06-downloads');
    await go('/plugin-manager');
    await waitFor('the source manager', () => texts('h1, h2'), {
      until: (all) => all.some((text) => text.includes('插件管理')),
    });
    await shoot('07-plugin-manager');
    await go('/recently-played');
    await waitFor('the history page', () => texts('.library-page__title, h1, h2'), {
      until: (all) => all.some((text) => text.includes('最近播放')),
    });
    await shoot('08-recently-played');
  });
});
