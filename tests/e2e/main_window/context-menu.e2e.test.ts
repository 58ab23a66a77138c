// A real right click (xdotool) in each of the app's windows: the web view's own menu (Back,
// Forward, Stop, Reload) never opens, nothing reloads a page, and the app's own menus still do.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { sleep, startApp, waitFor, type RunningApp } from '../harness';

let app: RunningApp;

const TITLES: Record<string, string> = { main: 'UlvoPlayer', lyric: 'Ulvo Lyric', minimode: 'Ulvo Mini' };

const windowOf = (label: string) => app.x11Windows().find((w) => w.title === TITLES[label] && w.mapped);

/**
 * Popup menus of the app on screen. WebKit's menu is one (a tooltip is not), the app's own menus
 * are page content.
 */
function popupMenus(): string[] {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) "[^"]*": \("ulvo-player"/gm)]
    .map((match) => match[1])
    .filter((id) => {
      const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
      const type = execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' });
      return /Map State: IsViewable/.test(info) && type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU');
    });
}

/** Right-clicks at the middle of the first element matching `selector`, with the real pointer. */
async function rightClick(label: string, selector: string) {
  const point = await app.execute<{ x: number; y: number }>(
    label,
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     window.__rightClicks = 0;
     addEventListener('contextmenu', () => window.__rightClicks++, { capture: true, once: true });
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    selector,
  );
  const id = String(Number(windowOf(label)!.id));
  execFileSync('xdotool', ['mousemove', '--window', id, String(point.x), String(point.y), 'click', '3']);
  await app.waitForPage(label, 'return window.__rightClicks > 0');
}

/** Marks the page so that a reload, which starts it afresh, shows. */
const markPage = (label: string) => app.execute(label, "window.__sameDocument = 'yes'; return true;");
const samePage = (label: string) => app.execute(label, 'return window.__sameDocument ?? null');

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.run(
    'main',
    `answer(window['@infra/music-sheet'].addMusic('favorite', [
       { platform: 'kw', id: 'menu-1', title: '右键之歌', artist: '某人', duration: 60 },
     ]));`,
  );
  await app.execute('main', "location.hash = '#/local-sheet/favorite'; return true;");
  await app.waitForPage('main', "return document.querySelector('tr.song-table__row') !== null;");
});

afterAll(() => app?.stop());

it('opens no menu of the web view in any window, and nothing reloads a page', async () => {
  await app.execute(
    'main',
    "window['@infra/app-config'].setConfigByKey('lyric.enableDesktopLyric', true); return true;",
  );
  await waitFor('the lyric window to show', () => windowOf('lyric'));
  await app.waitReady('lyric');
  const cases: [string, string][] = [
    ['main', '.l-sidebar__brand'],
    ['main', '.l-topbar__search input'],
    ['lyric', 'body'],
    ['minimode', '.l-minimode__info'],
  ];
  const withMenu: string[] = [];
  for (const [label, selector] of cases) {
    if (label === 'minimode') {
      await app.invoke('main', 'enter_minimode');
      await waitFor('the card to show', () => windowOf('minimode'));
      await app.waitReady('minimode');
    }
    await markPage(label);
    await rightClick(label, selector);
    // The web view's menu maps a moment after the page has seen the click.
    await sleep(1000);
    if (popupMenus().length > 0) {
      withMenu.push(`${label} ${selector}`);
      execFileSync('xdotool', ['key', 'Escape']);
      await waitFor('the menu to close', () => popupMenus().length === 0);
    }
    expect(await samePage(label)).toBe('yes');
  }
  await app.invoke('main', 'exit_minimode');
  await waitFor('the main window to come back', () => windowOf('main'));
  expect(withMenu).toEqual([]);

  // No key of the web view reloads the page either.
  await markPage('main');
  for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'shift+F5']) execFileSync('xdotool', ['key', key]);
  await sleep(1000);
  expect(await samePage('main')).toBe('yes');
});

it("still opens the app's own menu on a song", async () => {
  await rightClick('main', 'tr.song-table__row');
  const labels = await app.waitForPage<string[]>(
    'main',
    `const menu = document.querySelector('.context-menu[role="menu"]');
     return menu && [...menu.querySelectorAll('.context-menu__label')].map((item) => item.textContent);`,
  );
  expect(labels).toContain('下一首播放');
  await sleep(1000);
  expect(popupMenus()).toEqual([]);
});
