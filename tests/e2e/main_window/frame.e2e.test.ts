import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, type WindowInfo } from '../harness';

const artifacts = join(process.cwd(), 'tests', 'e2e', 'artifacts');
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const waitFor = (script: string, timeoutMs = 5000) =>
  app.executeAsync<boolean>(
    'main',
    `const [timeoutMs, done] = arguments;
     const until = Date.now() + timeoutMs;
     (function poll() {
       let ok = false;
       try { ok = Boolean((function () { ${script} })()); } catch {}
       if (ok || Date.now() > until) done(ok); else setTimeout(poll, 50);
     })();`,
    timeoutMs,
  );

const click = (selector: string) =>
  app.execute('main', `document.querySelector(arguments[0]).click();`, selector);

const mainWindow = (): WindowInfo => {
  const found = app.x11Windows().find((window) => window.title === 'UlvoPlayer' && window.mapped);
  if (!found) throw new Error('no main window: ' + JSON.stringify(app.x11Windows()));
  return found;
};

describe('main window frame', () => {
  it('starts into the favourites sheet with the frame drawn', async () => {
    expect(await waitFor(`return location.hash === '#/local-sheet/favorite';`)).toBe(true);
    // The sheet list reaches the sidebar from the sheet store, which may answer after the first frame.
    expect(
      await waitFor(`return document.querySelector('.l-sidebar .is-active')?.textContent === '我喜欢';`),
    ).toBe(true);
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

  it('routes from the sidebar, searches from the top bar and goes back and forward', async () => {
    await app.execute(
      'main',
      `[...document.querySelectorAll('.l-sidebar__item')].find((node) => node.textContent === '排行榜').click();`,
    );
    expect(await waitFor(`return location.hash === '#/toplist';`)).toBe(true);

    await app.execute(
      'main',
      `const input = document.querySelector('.l-topbar__search-input');
       input.focus();
       input.value = '  晴天 a ';
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    );
    expect(await waitFor(`return location.hash === '#/search/%E6%99%B4%E5%A4%A9%20a';`)).toBe(true);
    expect(await app.execute('main', `return JSON.parse(localStorage.getItem('search.history'));`)).toEqual([
      '晴天 a',
    ]);
    const buttons = `const [back, forward] = document.querySelectorAll('.l-topbar__nav button');`;
    expect(await app.execute('main', `${buttons} return [back.disabled, forward.disabled];`)).toEqual([
      false,
      true,
    ]);

    await click('.l-topbar__nav button:first-child');
    expect(await waitFor(`return location.hash === '#/toplist';`)).toBe(true);
    expect(await waitFor(`${buttons} return !forward.disabled;`)).toBe(true);
    await click('.l-topbar__nav button:last-child');
    expect(await waitFor(`return location.hash.startsWith('#/search/');`)).toBe(true);
    expect(await app.execute('main', `return document.querySelector('.l-topbar__search-input').value;`)).toBe(
      '晴天 a',
    );

    await app.execute('main', `location.hash = '#/no-such-page';`);
    expect(
      await waitFor(`return document.querySelector('.p-not-found')?.textContent === '页面不存在';`),
    ).toBe(true);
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
    execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y), 'mousedown', '1']);
    await sleep(300);
    for (let step = 1; step <= 10; step++) {
      execFileSync('xdotool', ['mousemove', '--sync', String(x + step * 12), String(y + step * 8)]);
      await sleep(30);
    }
    execFileSync('xdotool', ['mouseup', '1']);
    await sleep(300);
    const after = mainWindow();
    expect(after.x - before.x).toBeGreaterThan(100);
    expect(after.y - before.y).toBeGreaterThan(60);
  });

  it('saves a screenshot of the main window', async () => {
    await app.execute('main', `location.hash = '#/local-sheet/favorite';`);
    expect(await waitFor(`return document.querySelector('.p-pending') !== null;`)).toBe(true);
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
    await sleep(1000);
    expect(await waitFor(`return document.querySelector('[data-startup="placeholder"]') !== null;`)).toBe(
      true,
    );
    expect(await waitFor(`return document.querySelector('[data-startup="timeout"]') !== null;`, 22_000)).toBe(
      true,
    );
    const screen = await app.execute<string>('main', `return document.body.innerText;`);
    expect(screen).toContain('⏱️ 初始化超时 (Bootstrap Timeout)');
    expect(screen).toContain('bootstrap 在 20 秒内未完成');
    expect(await waitFor(`return document.querySelector('.l-sidebar') !== null;`, 8000)).toBe(true);
  }, 45_000);
});
