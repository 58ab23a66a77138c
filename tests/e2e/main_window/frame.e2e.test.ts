import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, dragWithPointer, sleep, startApp, waitFor, type WindowInfo } from '../harness';

const artifacts = join(process.cwd(), 'tests', 'e2e', 'artifacts');

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const click = (selector: string) =>
  app.execute('main', `document.querySelector(arguments[0]).click();`, selector);

const mainWindow = (): WindowInfo => {
  const found = app.x11Windows().find((window) => window.title === 'UlvoPlayer' && window.mapped);
  if (!found) throw new Error('no main window: ' + JSON.stringify(app.x11Windows()));
  return found;
};

describe('main window frame', () => {
  it('starts into the favourites sheet with the frame drawn', async () => {
    await app.waitForPage('main', `return location.hash === '#/local-sheet/favorite';`);
    // The sheet list reaches the sidebar from the sheet store, which may answer after the first frame.
    await app.waitForPage(
      'main',
      `return document.querySelector('.l-sidebar .is-active')?.textContent === '我喜欢';`,
    );
    const frame = await app.execute<{ brand: string; active: string[]; placeholder: boolean }>(
      'main',
      `return {
         brand: document.querySelector('.l-sidebar__brand-text').textContent,
         active: [...document.querySelectorAll('.l-sidebar .is-active')].map((node) => node.textContent),
         placeholder: document.querySelector('[data-startup]') !== null,
       };`,
    );
    expect(frame).toEqual({ brand: 'Ulvo', active: ['我喜欢'], placeholder: false });
    const look = await app.execute<{ background: string; color: string }>(
      'main',
      `const body = getComputedStyle(document.body);
       return { background: body.backgroundColor, color: body.color };`,
    );
    expect(look).toEqual({ background: 'rgb(18, 18, 18)', color: 'rgb(255, 255, 255)' });
  });

  it('uses the desktop UI font and paints the glow into a bitmap once the frame is up', async () => {
    const font = await app.execute<string>('main', `return getComputedStyle(document.body).fontFamily;`);
    expect(font).toBe('system-ui, sans-serif');
    await app.waitForPage(
      'main',
      `return getComputedStyle(document.body).backgroundImage.startsWith('url("blob:');`,
    );
  });

  it('routes from the sidebar, searches from the top bar and goes back and forward', async () => {
    await app.execute(
      'main',
      `[...document.querySelectorAll('.l-sidebar__item')].find((node) => node.textContent === '排行榜').click();`,
    );
    await app.waitForPage('main', `return location.hash === '#/toplist';`);

    await app.execute(
      'main',
      `const input = document.querySelector('.l-topbar__search-input');
       input.focus();
       input.value = '  晴天 a ';
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    );
    await app.waitForPage('main', `return location.hash === '#/search/%E6%99%B4%E5%A4%A9%20a';`);
    expect(await app.execute('main', `return JSON.parse(localStorage.getItem('search.history'));`)).toEqual([
      '晴天 a',
    ]);
    const buttons = `const [back, forward] = document.querySelectorAll('.l-topbar__nav button');`;
    // The buttons are drawn a render after the address changed: what the user sees is the settled state.
    const navButtons = () =>
      app.execute<[boolean, boolean]>('main', `${buttons} return [back.disabled, forward.disabled];`);
    expect(
      await waitFor('back open and forward closed', navButtons, {
        until: ([back, forward]) => !back && forward,
      }),
    ).toEqual([false, true]);

    await click('.l-topbar__nav button:first-child');
    await app.waitForPage('main', `return location.hash === '#/toplist';`);
    await app.waitForPage('main', `${buttons} return !forward.disabled;`);
    await click('.l-topbar__nav button:last-child');
    await app.waitForPage('main', `return location.hash.startsWith('#/search/');`);
    expect(await app.execute('main', `return document.querySelector('.l-topbar__search-input').value;`)).toBe(
      '晴天 a',
    );

    await app.execute('main', `location.hash = '#/no-such-page';`);
    await app.waitForPage(
      'main',
      `return document.querySelector('.p-not-found')?.textContent === '页面不存在';`,
    );
  });

  it('moves the window when its top bar is dragged', async () => {
    const before = mainWindow();
    const point = await app.execute<{ x: number; y: number; hit: string }>(
      'main',
      `const search = document.querySelector('.l-topbar__search').getBoundingClientRect();
       const x = Math.round(search.right + 40), y = Math.round(search.top + search.height / 2);
       return { x, y, hit: document.elementFromPoint(x, y).className };`,
    );
    expect(point.hit).toBe('l-topbar__drag');
    const x = before.x + point.x;
    const y = before.y + point.y;
    const after = await dragWithPointer(
      'the window to follow the pointer',
      [x, y],
      [x + 120, y + 80],
      10,
      mainWindow,
      (window) => window.x - before.x > 100,
    );
    expect(after.x - before.x).toBeGreaterThan(100);
    expect(after.y - before.y).toBeGreaterThan(60);
  });

  it('saves a screenshot of the main window', async () => {
    await app.execute('main', `location.hash = '#/local-sheet/favorite';`);
    await app.waitForPage('main', `return document.querySelector('.p-local-sheet') !== null;`);
    await sleep(400);
    const png = await app.screenshot('main');
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'main-window.png'), png);
  });

  it('shows the time-out screen for a start-up held past 20 s, then the application', async () => {
    // The hold is honoured only under WebDriver and only by the next start-up.
    await app.execute(
      'main',
      `localStorage.setItem('ulvo.automation.holdBootstrapMs', '23000'); location.reload();`,
    );
    await app.waitForPage('main', `return document.querySelector('[data-startup="placeholder"]') !== null;`);
    await app.waitForPage('main', `return document.querySelector('[data-startup="timeout"]') !== null;`, {
      timeoutMs: 22_000,
    });
    const screen = await app.execute<string>('main', `return document.body.innerText;`);
    expect(screen).toContain('⏱️ 初始化超时 (Bootstrap Timeout)');
    expect(screen).toContain('bootstrap 在 20 秒内未完成');
    await app.waitForPage('main', `return document.querySelector('.l-sidebar') !== null;`, {
      timeoutMs: 60_000,
    });
  });
});
