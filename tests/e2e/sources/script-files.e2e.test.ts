import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// Files the user hands to the main window: LX playlist files read through the import dialog, and a
// source script installed from a file. Only the system's file chooser is answered by the page.
let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const TOO_LARGE = '歌单文件或解压后的内容超过 32 MB，请在洛雪中分歌单导出。';

function file(name: string, content: string | Buffer): string {
  const path = join(app.xdg.home, name);
  writeFileSync(path, content);
  return path;
}

// Opens the flow through its buttons, answers the chooser with the path, and returns the first
// new toast's text or, when the songs were read, the sheet picker's count. The dialogs are closed
// after unless `keepOpen`.
async function choose(
  path: string,
  open: [string, string][],
  entry: [string, string],
  keepOpen = false,
): Promise<string> {
  await app.execute(
    'main',
    `const [path, open, entry] = arguments;
     window.__fileOutcome = null;
     window['@infra/system-util'].showOpenDialog = async () => ({ canceled: false, filePaths: [path] });
     const find = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
     const until = (test) => new Promise((resolve) => {
       const poll = () => { const found = test(); if (found) resolve(found); else setTimeout(poll, 20); };
       poll();
     });
     (async () => {
       for (const [selector, text] of open) (await until(() => find(selector, text))).click();
       // A toast shown before may expire meanwhile: new ones are told apart by their elements.
       const before = new Set(document.querySelectorAll('.toast__title'));
       (await until(() => find(entry[0], entry[1]))).click();
       window.__fileOutcome = await until(() => {
         const toasts = [...document.querySelectorAll('.toast__title')].filter((toast) => !before.has(toast));
         if (toasts.length > 0) return toasts[toasts.length - 1].textContent;
         const picker = document.querySelector('.sheet-picker');
         return picker && (picker.textContent.match(/已选 \\d+ 首/) || [null])[0];
       });
     })();
     return true;`,
    path,
    open,
    entry,
  );
  const outcome = await waitFor('the outcome', () =>
    app.execute<string | null>('main', 'return window.__fileOutcome'),
  );
  if (keepOpen) return outcome;
  await app.execute(
    'main',
    `for (const b of document.querySelectorAll('[aria-label="关闭"]')) b.click();
     document.querySelectorAll('.toast').forEach((t) => t.remove());
     return true;`,
  );
  await waitFor('the dialogs to close', () =>
    app.execute<boolean>('main', `return !document.querySelector('[role="dialog"]')`),
  );
  return outcome;
}

const importFile = (path: string, keepOpen = false) =>
  choose(path, [['[aria-label="导入歌单"]', '']], ['.plugin-import__entry', '洛雪歌单文件'], keepOpen);

const item = (id: number, source = 'kw') => ({ name: `歌${id}`, source, meta: { songId: id } });

describe('importing an LX playlist file', () => {
  it('reads the songs in a worker and offers them to a sheet', async () => {
    const list = [...[1, 2, 3, 4, 5, 6, 7].map((id) => item(id)), item(1), item(2), item(9, 'bi')];
    const packed = gzipSync(JSON.stringify({ type: 'playListPart_v2', data: { name: '十首', list } }));
    expect(await importFile(file('ten.lxmc', packed))).toBe('已跳过 3 条重复、无效或不支持的曲目。');
  });

  it('adds the songs read to the sheet the user picks', async () => {
    // More songs than the worker sends at once: the sheet gets every part, in the file's order.
    const list = Array.from({ length: 2500 }, (_, index) => item(index + 1));
    const path = file('long.json', JSON.stringify({ type: 'playListPart_v2', data: { name: '长', list } }));
    expect(await importFile(path, true)).toBe('已选 2500 首');
    await app.click('main', '.sheet-picker__row[data-sheet-id="favorite"]');
    await app.execute('main', `window.location.hash = '#/local-sheet/favorite'; return true`);
    const shown = await app.waitForPage<string[]>(
      'main',
      `const meta = document.querySelector('.sheet-header__meta');
       if (!meta || !meta.textContent.includes('2500')) return null;
       return [...document.querySelectorAll('.song-table__row .song-table__td--title')].slice(0, 2).map((cell) => cell.textContent);`,
      { timeoutMs: 60_000 },
    );
    expect(shown).toEqual(['歌1', '歌2']);
    await app.execute('main', `document.querySelectorAll('.toast').forEach((t) => t.remove()); return true;`);
  });

  it('refuses a file that expands far past the cap, and one that is not a playlist', async () => {
    // 256 MB of blanks packs into about 250 KB.
    const bomb = gzipSync(Buffer.alloc(256 << 20, 0x20), { level: 9 });
    expect(await importFile(file('bomb.lxmc', bomb))).toBe(TOO_LARGE);
    expect(await importFile(file('settings.json', '{"setting":{}}'))).toBe(
      '无法读取此文件，请选择从洛雪音乐导出的歌单文件，而不是设置或完整备份。',
    );
  });
});

describe('installing a script from a file', () => {
  it('refuses a file over 10 MB before reading it, and says why', async () => {
    const big = `/*!\n * @name 大音源\n * @version 1.0.0\n */\n//${'x'.repeat(11 << 20)}\n`;
    await app.execute('main', `window.location.hash = '#/plugin-manager'; return true`);
    const outcome = await choose(
      file('big-source.js', big),
      [
        ['.p-plugin-manager button', '安装插件'],
        ['[role="tab"], button', '本地安装'],
      ],
      ['.plugin-install__drop', ''],
    );
    expect(outcome).toBe('安装失败: 插件文件超过 10 MB，无法安装');
  });
});
