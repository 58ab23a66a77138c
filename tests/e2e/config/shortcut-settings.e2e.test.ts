import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { listenLocally, makeTone, serveBytes, startApp, waitFor, type RunningApp } from '../harness';

// A user records an in-app shortcut on the settings page with the real keyboard, and the key then
// drives the player: a source script installed through the plugin manager hands out a served tone.

let folder: string;
let server: Server;
let app: RunningApp;

const SCRIPT = (address: string) => `/*!
 * @name 测试源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve(${JSON.stringify(address)}));
send(EVENT_NAMES.inited, { sources: { kw: { name: '测试源', type: 'music', actions: ['musicUrl'] } } });`;

const TRACKS = ['一', '二', '三'].map((n, i) => ({
  platform: 'kw',
  id: `t${i}`,
  title: `第${n}首`,
  artist: '测试歌手',
  duration: 60,
}));

interface PlayerSnapshot {
  currentMusic: { id: string } | null;
}
const currentId = async () =>
  (await app.execute<PlayerSnapshot>('main', "return window['player-service'].getState()")).currentMusic?.id;

const configFile = () => join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
const storedShortcuts = (): unknown =>
  existsSync(configFile()) ? JSON.parse(readFileSync(configFile(), 'utf8'))['shortCut.shortcuts'] : undefined;

const cellOf = (action: string) => `.p-setting__shortcut-item[data-action="${action}"] .shortcut-cell`;
const cellText = (action: string) =>
  app.execute<string>('main', `return document.querySelector(arguments[0]).textContent;`, cellOf(action));
const key = (combination: string) => execFileSync('xdotool', ['key', '--clearmodifiers', combination]);
const activeWindow = () => Number(execFileSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).trim());

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-shortcut-settings-'));
  const body = readFileSync(makeTone(folder, 'tone', 60, { kbps: 64 }));
  server = createServer((request, response) => serveBytes(request, response, body));
  const base = await listenLocally(server);

  app = await startApp();
  await app.waitReady('main');
  await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } });
  const installed = await app.installScript(SCRIPT(`${base}/tone.mp3`));
  expect(installed).toEqual({ success: true });
  await app.execute(
    'main',
    `const items = arguments[0];
     void window['player-service'].playMusicWithReplaceQueue(items, { startItem: items[0] });`,
    TRACKS,
  );
  await waitFor('the first track', currentId, { until: (id) => id === 't0' });

  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="shortcuts"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="shortcuts"]');
  await app.waitForPage('main', `return document.querySelector('.p-setting__shortcut-list') !== null;`);
  // The keys typed by xdotool go to the focused X window.
  const main = app.x11Windows().find((w) => w.title === 'UlvoPlayer')!;
  execFileSync('xdotool', ['windowactivate', '--sync', main.id]);
  await waitFor('the main window to have the focus', () => activeWindow() === Number(main.id));
});

afterAll(async () => {
  await app?.stop();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('shortcut settings', () => {
  it('lists every action, none bound yet', async () => {
    const rows = await app.execute<{ action: string; label: string; hint: string; cell: string }[]>(
      'main',
      `return [...document.querySelectorAll('.p-setting__shortcut-item')].map((row) => ({
         action: row.dataset.action,
         label: row.querySelector('.p-setting__row-label').textContent,
         hint: row.querySelector('.p-setting__row-description').textContent,
         cell: row.querySelector('.shortcut-cell').textContent,
       }));`,
    );
    expect(rows.map((row) => [row.action, row.label])).toEqual([
      ['play/pause', '播放 / 暂停'],
      ['skip-next', '下一首'],
      ['skip-previous', '上一首'],
      ['volume-up', '音量 +'],
      ['volume-down', '音量 -'],
      ['toggle-desktop-lyric', '桌面歌词'],
      ['like/dislike', '喜欢 / 取消喜欢'],
      ['toggle-minimode', '切换迷你模式'],
    ]);
    expect(rows.every((row) => row.hint === '点击录制设置快捷键' && row.cell === '未设置')).toBe(true);
  });

  it('records a key combination that then skips to the next track', async () => {
    await app.click('main', cellOf('skip-next'));
    await waitFor('the cell to record', () => cellText('skip-next'), {
      until: (text) => text.startsWith('按下快捷键…'),
    });
    key('ctrl+shift+k');
    await waitFor('the recorded keys in the cell', () => cellText('skip-next'), {
      until: (text) => text.startsWith('Ctrl + Shift + K'),
    });
    await waitFor('the keys in the configuration file', storedShortcuts, {
      until: (table) =>
        JSON.stringify(table) === JSON.stringify({ 'skip-next': { local: ['CmdOrCtrl', 'Shift', 'K'] } }),
    });

    key('ctrl+shift+k');
    await waitFor('the player to skip', currentId, { until: (id) => id === 't1' });
  });

  it('moves a combination recorded again to the new action, and clears a binding', async () => {
    await app.click('main', cellOf('skip-previous'));
    await waitFor('the cell to record', () => cellText('skip-previous'), {
      until: (text) => text.startsWith('按下快捷键…'),
    });
    key('ctrl+shift+k');
    await waitFor('the keys to move', storedShortcuts, {
      until: (table) =>
        JSON.stringify(table) ===
        JSON.stringify({
          'skip-next': { local: null },
          'skip-previous': { local: ['CmdOrCtrl', 'Shift', 'K'] },
        }),
    });
    await waitFor('the old cell to lose the keys', () => cellText('skip-next'), {
      until: (text) => text === '未设置',
    });
    // Had the recorded press also reached the old binding, the player would be on the third track
    // and one step back would not reach the first.
    key('ctrl+shift+k');
    await waitFor('the player to go back', currentId, { until: (id) => id === 't0' });

    await app.click('main', `${cellOf('skip-previous')} .shortcut-cell__action`);
    await waitFor('the cleared cell', () => cellText('skip-previous'), {
      until: (text) => text === '未设置',
    });
    await waitFor('the cleared binding in the file', storedShortcuts, {
      until: (table) => (table as Record<string, { local: unknown }>)['skip-previous']?.local === null,
    });
  });

  it('disables every cell while in-app shortcuts are off', async () => {
    await app.click('main', '[data-row="shortCut.enableLocal"] .toggle');
    await app.waitForPage(
      'main',
      `return [...document.querySelectorAll('.shortcut-cell')].every((cell) =>
         cell.classList.contains('is-disabled') && cell.tabIndex === -1);`,
    );
    await waitFor(
      'the switch in the file',
      () =>
        existsSync(configFile())
          ? JSON.parse(readFileSync(configFile(), 'utf8'))['shortCut.enableLocal']
          : undefined,
      { until: (on) => on === false },
    );
    await app.click('main', cellOf('skip-next'));
    await waitFor('the old cell to lose the keys', () => cellText('skip-next'), {
      until: (text) => text === '未设置',
    });
  });
});
