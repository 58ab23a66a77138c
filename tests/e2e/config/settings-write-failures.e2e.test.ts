import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, waitFor, type RunningApp } from '../harness';

// Settings changes the host cannot write, made where a user makes them: the player bar, the theme
// page, the mini card and the desktop lyric window. Each is told in the window where it was made,
// until closed, with the reason and the settings file; none pretends to be saved.
let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});
afterAll(() => app?.stop());

const configFile = () => join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
const stored = (): Record<string, unknown> =>
  existsSync(configFile()) ? (JSON.parse(readFileSync(configFile(), 'utf8')) as Record<string, unknown>) : {};

// A folder where the configuration's temporary file must go makes every write fail.
const blocker = () => `${configFile()}.tmp`;
function refuseWrites(): void {
  mkdirSync(join(blocker(), 'in-the-way'), { recursive: true });
  writeFileSync(join(blocker(), 'in-the-way', 'x'), '');
}
const allowWrites = () => rmSync(blocker(), { recursive: true, force: true });

const FAILED = '设置未能保存';
const failureToasts = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('.toast')].map((t) => t.textContent).filter((t) => t.includes(arguments[0]));`,
    FAILED,
  );
const closeFailureToasts = async () => {
  await app.execute(
    'main',
    `for (const toast of document.querySelectorAll('.toast'))
       if (toast.textContent.includes(arguments[0])) toast.querySelector('.toast__close').click();
     return true;`,
    FAILED,
  );
  await waitFor('the notice closed', failureToasts, { until: (texts) => texts.length === 0 });
};
const auxNotice = (label: string) =>
  app.execute<string | null>(
    label,
    `return document.querySelector('.aux-save-notice')?.textContent ?? null;`,
  );

describe('settings the host cannot write', () => {
  it('the player bar’s 桌面歌词 says so in the main window, naming the reason and the file', async () => {
    refuseWrites();
    await app.click('main', '.l-player-bar [aria-label="桌面歌词"]');
    const [notice] = await waitFor('the notice', failureToasts, { until: (texts) => texts.length === 1 });
    expect(notice).toContain(`文件：${configFile()}`);
    expect(notice).toContain('原因：');
    expect(stored()['lyric.enableDesktopLyric']).toBeUndefined();
    await closeFailureToasts();
  });

  it('a theme chosen while its choice cannot be kept is told', async () => {
    refuseWrites();
    await app.execute('main', `location.hash = '#/theme'; return true;`);
    await app.waitForPage(
      'main',
      `return document.querySelector('.local-themes [data-theme-name="纯黑"]') !== null;`,
    );
    await app.click('main', '.local-themes [data-theme-name="纯黑"]');
    const [notice] = await waitFor('the notice', failureToasts, { until: (texts) => texts.length === 1 });
    expect(notice).toContain(configFile());
    expect(stored()['theme.selection'] ?? null).toBeNull();
    await closeFailureToasts();

    allowWrites();
    await app.click('main', '.local-themes [data-theme-name="纯黑"]');
    await waitFor('the choice in the settings file', () => stored()['theme.selection'], {
      until: (selection) => (selection as { path?: string } | undefined)?.path !== undefined,
    });
  });

  it('the mini card tells it on the card, which is all the user sees then', async () => {
    refuseWrites();
    await app.click('main', '.l-sidebar__footer-button[aria-label="迷你模式"]');
    await app.waitReady('minimode');
    await app.click('minimode', '[data-action="desktop-lyric"]');
    const notice = await waitFor('the notice on the card', () => auxNotice('minimode'));
    expect(notice).toContain(FAILED);
    expect(notice).toContain(configFile());
    await app.click('minimode', '.aux-save-notice__close');
    await waitFor('the notice closed', async () => (await auxNotice('minimode')) === null);
    await app.click('minimode', '[data-action="expand"]');
  });

  it('the desktop lyric window tells it in the window', async () => {
    allowWrites();
    await app.execute(
      'main',
      `window['@infra/app-config'].setConfigByKey('lyric.enableDesktopLyric', true); return true;`,
    );
    await app.waitReady('lyric');
    const lyricWindow = () => app.x11Windows().find((w) => w.title === 'Ulvo Lyric');
    await waitFor('the lyric window to show', () => lyricWindow()?.mapped === true);
    refuseWrites();
    // The toolbar shows under the pointer, as for a user.
    const rect = await app.execute<{ x: number; y: number; width: number; height: number }>(
      'lyric',
      `const r = document.querySelector('[data-action="font-larger"]').getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    );
    const { x, y } = lyricWindow()!;
    const at = [
      String(Math.round(x + rect.x + rect.width / 2)),
      String(Math.round(y + rect.y + rect.height / 2)),
    ];
    execFileSync('xdotool', ['mousemove', '--sync', ...at]);
    await waitFor('the toolbar', () =>
      app.execute<boolean>('lyric', `return !!document.querySelector('.lyric-toolbar.is-visible')`),
    );
    execFileSync('xdotool', ['click', '1']);
    const notice = await waitFor('the notice in the lyric window', () => auxNotice('lyric'));
    expect(notice).toContain(FAILED);
    expect(notice).toContain(configFile());
    expect(stored()['lyric.fontSize']).toBeUndefined();
    allowWrites();
  });
});
