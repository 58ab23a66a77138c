import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeXdgDirs,
  removeFolder,
  sleep,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// A theme pack installed from a file through the page's own file dialog restyles every window,
// stays applied across a restart and gives way to the default look again; a store archive whose
// digest differs from the one the index lists is refused.
const WINDOWS = ['main', 'lyric', 'minimode'] as const;
const PACK_BASE = 'rgb(1, 2, 3)';

let xdg: XdgDirs;
let app: RunningApp;
let folder: string;
let server: Server;
let base: string;
let framePage: Server;
let framePageBase: string;
// An address of this machine that the app counts as public: it plays a web server.
const PUBLIC_STAND_IN = '127.0.0.2';
// Each window's own value of the token before any pack is chosen.
let defaults: string[];
const served: string[] = [];

// Archives are made with Python's zipfile, deflated as a theme author's tool would make them.
function makePack(path: string, name: string, base: string, extra: Record<string, string> = {}): Buffer {
  const files = {
    'config.json': JSON.stringify({ name, author: 'tester', version: '1.0.0', preview: '@/bg.svg' }),
    'index.css': `:root { --color-bg-base: ${base}; }\n.theme-probe { background: url("@/bg.svg"); }\n`,
    'bg.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>',
    ...extra,
  };
  execFileSync('python3', [
    '-c',
    `import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for name, text in json.loads(sys.argv[2]).items():
        archive.writestr(name, text)`,
    path,
    JSON.stringify(files),
  ]);
  return readFileSync(path);
}

function packFolders(): string[] {
  const root = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks');
  return existsSync(root) ? readdirSync(root) : [];
}

const tokenScript = `return getComputedStyle(document.documentElement).getPropertyValue('--color-bg-base').trim();`;

// One window at a time: the driver acts on the window it switched to last.
async function tokensEverywhere(): Promise<string[]> {
  const values: string[] = [];
  for (const label of WINDOWS) values.push(await app.execute<string>(label, tokenScript));
  return values;
}

async function waitTokens(expected: string[]): Promise<void> {
  await waitFor(`--color-bg-base ${expected.join(', ')} in the windows`, tokensEverywhere, {
    until: (values) => values.every((value, index) => value === expected[index]),
  });
}

const packEverywhere = () => WINDOWS.map(() => PACK_BASE);

async function openThemePage(): Promise<void> {
  await app.execute('main', `location.hash = '#/theme'; return true;`);
  await app.waitForPage('main', `return document.querySelector('.p-theme .local-themes') !== null;`);
}

// Toasts leave after a few seconds, which a probe on a loaded machine may miss: every title shown is
// recorded as it appears.
async function recordToasts(): Promise<void> {
  await app.execute(
    'main',
    `window.__toastTitles = [];
     new MutationObserver(() => {
       for (const title of document.querySelectorAll('.toast__title'))
         if (!title.dataset.recorded) {
           title.dataset.recorded = '1';
           window.__toastTitles.push(title.textContent);
         }
     }).observe(document.body, { childList: true, subtree: true });
     return true;`,
  );
}

function toastShown(text: string): string {
  return `return (window.__toastTitles ?? []).includes(${JSON.stringify(text)});`;
}

// xdotool answers with a failure when no window matches.
function dialogShown(): boolean {
  try {
    return execFileSync('xdotool', ['search', '--name', '^安装主题$'], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

async function start(args: string[] = []): Promise<void> {
  app = await startApp({ xdg, args, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  for (const label of WINDOWS) await app.waitReady(label);
  await recordToasts();
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  folder = mkdtempSync(join(tmpdir(), 'ulvo-theme-e2e-'));
  server = createServer((request, response) => {
    // Each mirror puts its own prefix before the store folder.
    const whole = new URL(request.url ?? '/', 'http://x').pathname;
    const path = whole.slice(Math.max(0, whole.indexOf('/res/theme-store/prod/')));
    served.push(path);
    const headers = { 'Access-Control-Allow-Origin': '*' };
    if (path === '/res/theme-store/prod/publish.json') {
      const good = readFileSync(join(folder, 'store-good.zip'));
      const index = {
        themes: [
          {
            hash: 'h-bad',
            themeUrl: 'packs/bad.zip',
            name: '篡改主题',
            version: '1.0.0',
            sha256: '0'.repeat(64),
          },
          {
            hash: 'h-good',
            themeUrl: 'packs/good.zip',
            name: '商店主题',
            version: '1.0.0',
            sha256: createHash('sha256').update(good).digest('hex'),
          },
        ],
      };
      return void response
        .writeHead(200, { ...headers, 'Content-Type': 'application/json' })
        .end(JSON.stringify(index));
    }
    const archive = {
      '/res/theme-store/prod/packs/bad.zip': 'store-bad.zip',
      '/res/theme-store/prod/packs/good.zip': 'store-good.zip',
    }[path];
    if (archive) return void response.writeHead(200, headers).end(readFileSync(join(folder, archive)));
    response.writeHead(404, headers).end();
  });
  base = await listenLocally(server);
  // A background page on the web, which says whether anything of the app's reached it.
  framePage = createServer((request, response) => {
    served.push(request.url ?? '');
    response
      .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      .end(
        '<!doctype html><html><body><p id="bg-mark">served-page</p><script>' +
          "fetch('/seen/' + typeof window.__ULVO_SHELL__ + '/' + typeof window.webkit)</script></body></html>",
      );
  });
  await new Promise<void>((resolve) => framePage.listen(0, PUBLIC_STAND_IN, resolve));
  framePageBase = `http://${PUBLIC_STAND_IN}:${(framePage.address() as AddressInfo).port}`;
  makePack(join(folder, 'store-bad.zip'), '篡改主题', 'rgb(7, 7, 7)');
  makePack(join(folder, 'store-good.zip'), '商店主题', 'rgb(9, 9, 9)');
  await start();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  await closeServer(framePage);
  if (folder) rmSync(folder, { recursive: true, force: true });
  if (xdg) removeFolder(xdg.root);
});

describe('theme packs in the real app', () => {
  it('installs a pack from a file chosen in the dialog and applies it to every window', async () => {
    const archive = join(folder, 'e2e-theme.mftheme');
    makePack(archive, 'E2E 主题', PACK_BASE);
    defaults = await tokensEverywhere();
    expect(defaults.every((value) => value !== '' && value !== PACK_BASE)).toBe(true);

    await openThemePage();
    await app.click('main', '.p-theme__header .btn--secondary');
    const id = await waitFor(
      'the install dialog',
      () =>
        execFileSync('xdotool', ['search', '--name', '^安装主题$'], { encoding: 'utf8' })
          .trim()
          .split('\n')[0],
    );
    await sleep(500); // the chooser fills its list after it maps
    execFileSync('xdotool', ['windowactivate', '--sync', id]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    execFileSync('xdotool', ['type', '--clearmodifiers', archive]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
    // A chooser still busy filling its list may take the first Return for itself; a second one,
    // sent only while the dialog is still there, chooses the file.
    await sleep(1000);
    if (dialogShown()) execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);

    await app.waitForPage('main', toastShown('安装主题「E2E 主题」成功~'));
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="E2E 主题"]') !== null;`,
    );
    expect(packFolders()).toHaveLength(1);
    // A new pack is not selected by installing it.
    expect(await tokensEverywhere()).toEqual(defaults);

    await app.click('main', '.local-themes [data-theme-name="E2E 主题"]');
    await waitTokens(packEverywhere());
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="E2E 主题"]').classList.contains('is-active');`,
    );
    // The pack's asset reference arrives inline; no window reads the pack folder for it.
    const css = await app.execute<string>(
      'main',
      `return document.getElementById('themepack-style').textContent;`,
    );
    expect(css).toContain('url("data:image/svg+xml;base64,');
  });

  it('is applied in every window from the first frame after a restart, then gives way to the default', async () => {
    await app.stop();
    await start();
    // Read as soon as each window reports its first frame.
    expect(await tokensEverywhere()).toEqual(packEverywhere());

    await openThemePage();
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="默认主题"]') !== null;`,
    );
    await app.click('main', '.local-themes [data-theme-name="默认主题"]');
    await waitTokens(defaults);
    for (const label of WINDOWS) {
      expect(await app.execute(label, `return document.getElementById('themepack-style') === null;`)).toBe(
        true,
      );
    }
  });

  it('refuses a store archive whose digest is not the listed one and installs one that matches', async () => {
    await app.execute(
      'main',
      `window['@infra/test-platform-hosts'].set({
         'https://cdn.jsdelivr.net': arguments[0],
         'https://gh-proxy.com': arguments[0],
         'https://raw.githubusercontent.com': arguments[0],
       }); return true;`,
      base,
    );
    const before = packFolders();
    await openThemePage();
    await app.click('main', '.p-theme [data-tab-key="remote"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('.remote-themes [data-theme-name="篡改主题"]') !== null;`,
    );

    await app.click('main', '.remote-themes [data-theme-name="篡改主题"] .theme-card__footer .btn');
    await app.waitForPage('main', toastShown('安装主题失败: network'));
    expect(served).toContain('/res/theme-store/prod/packs/bad.zip');
    expect(packFolders()).toEqual(before);

    await app.click('main', '.remote-themes [data-theme-name="商店主题"] .theme-card__footer .btn');
    await app.waitForPage('main', toastShown('安装主题「商店主题」成功~'));
    expect(packFolders()).toHaveLength(before.length + 1);
    // Installed now: the card offers to use it.
    await app.waitForPage(
      'main',
      `return document.querySelector('.remote-themes [data-theme-name="商店主题"] .theme-card__footer .btn')?.textContent === '使用主题';`,
    );
  });

  it("shows a pack's background page, from the pack's own file and from an address", async () => {
    const own = join(folder, 'frame-own.zip');
    makePack(own, '背景页内置', 'rgb(4, 4, 4)', {
      'config.json': JSON.stringify({ name: '背景页内置', iframe: { app: '@/bg.html' } }),
      'bg.html': '<!doctype html><html><body><p id="bg-mark">pack-page</p></body></html>',
    });
    const byAddress = join(folder, 'frame-address.zip');
    makePack(byAddress, '背景页网址', 'rgb(5, 5, 5)', {
      'config.json': JSON.stringify({ name: '背景页网址', iframe: { app: framePageBase + '/frame-page' } }),
    });
    for (const path of [own, byAddress]) {
      const installed = await app.invoke('main', 'themepack_install_archive', { path });
      expect(installed.ok, installed.error).toBe(true);
    }
    // The page lists packs when it mounts.
    await app.execute('main', `location.hash = '#/'; return true;`);
    await openThemePage();

    const frameText = async () => {
      const index = await app.execute<number>(
        'main',
        `return Array.from(window.frames).indexOf(document.getElementById('themepack-iframe').contentWindow);`,
      );
      return app.executeInFrame<{ text: string | null; shell: boolean; origin: string }>(
        'main',
        index,
        `return { text: document.getElementById('bg-mark')?.textContent ?? null,
                  shell: typeof window.__ULVO_SHELL__ !== 'undefined', origin: window.origin };`,
      );
    };
    const choose = async (name: string) => {
      const card = `.local-themes [data-theme-name="${name}"]`;
      await app.waitForPage('main', `return document.querySelector('${card}') !== null;`);
      await app.click('main', card);
    };
    // The pack's own page: a frame with an origin of its own and no way to the app's bridge.
    await choose('背景页内置');
    await app.waitForPage(
      'main',
      `return document.getElementById('themepack-iframe')?.style.opacity === '1';`,
    );
    expect(await frameText()).toEqual({ text: 'pack-page', shell: false, origin: 'null' });

    // A page on the web shows behind the main window's page, which steps its own background aside,
    // in a view that has nothing of the app's.
    const pageBehind = () =>
      app.waitForPage(
        'main',
        `return document.documentElement.hasAttribute('data-background-page') &&
           !document.getElementById('themepack-iframe') &&
           getComputedStyle(document.body).backgroundColor === 'rgba(0, 0, 0, 0)';`,
      );
    const seen = () => served.filter((path) => path.startsWith('/seen/')).length;
    await choose('背景页网址');
    await pageBehind();
    await waitFor('the page on the web to run', () => seen() === 1);
    expect(served).toContain('/frame-page');
    expect(served).toContain('/seen/undefined/undefined');

    // It shows again at the next start-up, with the pack still chosen.
    await app.stop();
    await start();
    await pageBehind();
    await waitFor('the page on the web to run again', () => seen() === 2);
    expect(served.filter((path) => path.startsWith('/seen/'))).toEqual([
      '/seen/undefined/undefined',
      '/seen/undefined/undefined',
    ]);
  });

  it('refuses a pack whose sheet is over 2 MiB once its one picture, named three ways, is inlined', async () => {
    // 800 KiB is about 1.1 MB inlined: once fits, three times does not.
    const pack = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', 'threeways01');
    mkdirSync(pack, { recursive: true });
    writeFileSync(join(pack, 'config.json'), JSON.stringify({ name: '三重引用', preview: '#333333' }));
    writeFileSync(join(pack, 'big.png'), Buffer.alloc(800 * 1024, 7));
    writeFileSync(
      join(pack, 'index.css'),
      `:root { --color-bg-base: rgb(8, 8, 8); }
a { background: url(@/big.png); } b { background: url(@//big.png); } i { background: url(@///big.png); }`,
    );
    await app.execute('main', `location.hash = '#/'; return true;`);
    await openThemePage();
    const before = await tokensEverywhere();
    const card = '.local-themes [data-theme-name="三重引用"]';
    await app.waitForPage('main', `return document.querySelector('${card}') !== null;`);
    await app.click('main', card);
    await app.waitForPage('main', toastShown('主题「三重引用」的样式文件超过 2 MiB，无法使用'));
    expect(await tokensEverywhere()).toEqual(before);
    expect(
      await app.execute('main', `return document.querySelector('${card}').classList.contains('is-active');`),
    ).toBe(false);
  });

  it('installs, lists, selects and restarts with a pack whose one picture is 95 MiB, showing no picture', async () => {
    // A small archive: the picture is all zeros, which deflate to almost nothing.
    const archive = join(folder, 'big-picture.zip');
    execFileSync('python3', [
      '-c',
      `import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    archive.writestr('config.json', json.dumps({'name': '巨图主题', 'preview': '@/big.png', 'thumb': '@/big.png'}))
    archive.writestr('index.css', ':root { --color-bg-base: rgb(5, 5, 5); }')
    archive.writestr('big.png', bytes(95 * 1024 * 1024))`,
      archive,
    ]);
    const installed = await app.invoke('main', 'themepack_install_archive', { path: archive });
    expect(installed.ok, installed.error).toBe(true);
    // A pack with a picture within the limit still shows it.
    const small = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', 'smallpicture01');
    mkdirSync(small, { recursive: true });
    writeFileSync(join(small, 'config.json'), JSON.stringify({ name: '小图主题', thumb: '@/t.png' }));
    writeFileSync(join(small, 't.png'), Buffer.from('89504e470d0a1a0a', 'hex'));
    await app.execute('main', `location.hash = '#/'; return true;`);
    await openThemePage();
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="小图主题"] .theme-card__picture')
         ?.getAttribute('src') === 'data:image/png;base64,iVBORw0KGgo=';`,
    );
    const card = '.local-themes [data-theme-name="巨图主题"]';
    await app.waitForPage('main', `return document.querySelector('${card}') !== null;`);
    const picture = () =>
      app.execute<string | null>(
        'main',
        `return document.querySelector('${card} .theme-card__picture')?.getAttribute('src') ?? null;`,
      );
    expect(await picture()).toBeNull();
    await app.click('main', card);
    await app.waitForPage(
      'main',
      `return document.querySelector('${card}').classList.contains('is-active');`,
    );
    await waitTokens(WINDOWS.map(() => 'rgb(5, 5, 5)'));

    await app.stop();
    await start();
    expect(await tokensEverywhere()).toEqual(WINDOWS.map(() => 'rgb(5, 5, 5)'));
    await openThemePage();
    await app.waitForPage(
      'main',
      `return document.querySelector('${card}')?.classList.contains('is-active');`,
    );
    expect(await picture()).toBeNull();
  });

  it('starts with the default look when launched with --default-theme, the hiding pack still listed', async () => {
    const hiding = join(folder, 'hiding.zip');
    makePack(hiding, '隐藏主题', 'rgb(6, 6, 6)', { 'index.css': 'html { display: none !important; }' });
    const installed = await app.invoke('main', 'themepack_install_archive', { path: hiding });
    expect(installed.ok, installed.error).toBe(true);
    await app.execute('main', `location.hash = '#/'; return true;`);
    await openThemePage();
    const card = '.local-themes [data-theme-name="隐藏主题"]';
    await app.waitForPage('main', `return document.querySelector('${card}') !== null;`);
    await app.click('main', card);
    const hidden = `return getComputedStyle(document.documentElement).display === 'none';`;
    for (const label of WINDOWS) await app.waitForPage(label, hidden);

    await app.stop();
    await start(['--default-theme']);
    await waitTokens(defaults);
    for (const label of WINDOWS) {
      expect(await app.execute(label, hidden)).toBe(false);
      expect(await app.execute(label, `return document.getElementById('themepack-style') === null;`)).toBe(
        true,
      );
    }
    await openThemePage();
    await app.waitForPage('main', `return document.querySelector('${card}') !== null;`);
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="默认主题"]').classList.contains('is-active');`,
    );
    expect(packFolders().filter((name) => !name.startsWith('.'))).toHaveLength(packFolders().length);
  });
});
