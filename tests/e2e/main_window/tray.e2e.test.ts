// The tray icon as the desktop sees it: a StatusNotifierWatcher stand-in on the test's session
// bus takes the item's registration, and its menu is read and clicked through com.canonical.dbusmenu.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  RunningApp,
  binary,
  isAlive,
  makeXdgDirs,
  sleep,
  startApp,
  waitFor,
  xdgEnv,
  type XdgDirs,
} from '../harness';

interface MenuItem {
  id: number;
  label: string;
  toggleType?: string;
  toggleState?: number;
}

let app: RunningApp;
let xdg: XdgDirs;
let watcher: ChildProcess;
let item: { name: string; path: string };
let menuPath: string;

const gdbus = (path: string, method: string, ...args: string[]) =>
  execFileSync(
    'gdbus',
    ['call', '--session', '--dest', item.name, '--object-path', path, '--method', method, '--', ...args],
    {
      encoding: 'utf8',
    },
  );

const itemProperty = (name: string) =>
  gdbus(item.path, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);

function menu(): MenuItem[] {
  const layout = gdbus(menuPath, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  const items: MenuItem[] = [];
  for (const match of layout.matchAll(/\((\d+), \{([^{}]*)\}, @av \[\]\)/g)) {
    const props = match[2];
    const label = /'label': <'([^']*)'>/.exec(props);
    if (!label) continue;
    const toggleType = /'toggle-type': <'([^']*)'>/.exec(props);
    const toggleState = /'toggle-state': <(\d+)>/.exec(props);
    items.push({
      id: Number(match[1]),
      label: label[1],
      ...(toggleType ? { toggleType: toggleType[1] } : {}),
      ...(toggleState ? { toggleState: Number(toggleState[1]) } : {}),
    });
  }
  return items;
}

function click(label: string) {
  const entry = menu().find((candidate) => candidate.label === label);
  if (!entry) throw new Error(`no menu item ${label}`);
  gdbus(menuPath, 'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0');
}

const stored = () => JSON.parse(readFileSync(join(xdg.data, 'UlvoPlayer', 'app-config.json'), 'utf8'));
const mark = (label: string) => menu().find((entry) => entry.label === label)?.toggleState;
const mainMapped = () => app.x11Windows().find((window) => window.title === 'UlvoPlayer')?.mapped;
const cardMapped = () => app.x11Windows().find((window) => window.title === 'Ulvo Mini')?.mapped === true;

beforeAll(async () => {
  xdg = makeXdgDirs();
  mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
  writeFileSync(
    join(xdg.data, 'UlvoPlayer', 'app-config.json'),
    JSON.stringify({ 'lyric.enableDesktopLyric': true, 'lyric.lockLyric': 'yes' }),
  );
  watcher = spawn('/usr/bin/python3', [join(__dirname, 'status_notifier_watcher.py')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let lines = '';
  watcher.stdout!.on('data', (chunk: Buffer) => (lines += chunk.toString()));
  await waitFor('the watcher', () => lines.includes('READY'));
  // Owning the application's name as an ordinary start does, the app hears a second launch.
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_UNIQUE: '1' } });
  await app.waitReady('main');
  // The other windows start once the main window has drawn; let the lyric window settle (it shows,
  // and stores its placement) before the switches are clicked.
  await app.waitReady('lyric');
  await sleep(1000);
  item = await waitFor('the tray item to register', () => {
    const found = /ITEM (\S+) (\S+)/.exec(lines);
    return found ? { name: found[1], path: found[2] } : undefined;
  });
  menuPath = /objectpath '([^']+)'/.exec(itemProperty('Menu'))![1];
});

afterAll(async () => {
  await app?.stop();
  watcher?.kill();
});

it('registers an item with the application icon and the four menu items', () => {
  expect(itemProperty('Title')).toContain("'UlvoPlayer'");
  const icon = /'([^']+)'/.exec(itemProperty('IconName'))![1];
  const folder = /'([^']+)'/.exec(itemProperty('IconThemePath'))![1];
  expect(existsSync(join(folder, `${icon}.png`))).toBe(true);
  expect(menu()).toEqual([
    expect.objectContaining({ label: '显示主窗口' }),
    expect.objectContaining({ label: '桌面歌词', toggleType: 'checkmark', toggleState: 1 }),
    expect.objectContaining({ label: '锁定桌面歌词', toggleType: 'checkmark', toggleState: 0 }),
    expect.objectContaining({ label: '退出' }),
  ]);
});

it('toggles the lyric switches in the configuration and follows changes made elsewhere', async () => {
  await app.execute(
    'main',
    // Only the switches count: switching the lyric window off also saves its placement.
    `window.__configPatches = [];
     window.__ULVO_SHELL__.listen('app-config-update', (payload) => {
       const switches = Object.entries(payload.patch).filter(([key]) => key.startsWith('lyric.'));
       if (switches.length > 0) window.__configPatches.push(Object.fromEntries(switches));
     });`,
  );
  click('桌面歌词');
  await waitFor('the switch to be stored', () => stored()['lyric.enableDesktopLyric'] === false);
  await waitFor('the mark to follow', () => mark('桌面歌词') === 0);
  // A switch stored as text turns on.
  click('锁定桌面歌词');
  await waitFor('the lock to be stored', () => stored()['lyric.lockLyric'] === true);
  await waitFor('the lock mark to follow', () => mark('锁定桌面歌词') === 1);
  expect(await app.execute('main', 'return window.__configPatches')).toEqual([
    { 'lyric.enableDesktopLyric': false },
    { 'lyric.lockLyric': true },
  ]);

  // From the settings page or the lyric window: the marks follow, and nothing writes back.
  expect(
    await app.invoke('lyric', 'app_config_set', { config: { 'lyric.enableDesktopLyric': true } }),
  ).toEqual({
    ok: true,
    value: null,
  });
  expect(await app.invoke('main', 'app_config_set', { config: { 'lyric.lockLyric': 'true' } })).toMatchObject(
    {
      ok: true,
    },
  );
  await waitFor('the mark to follow the window', () => mark('桌面歌词') === 1);
  await sleep(500);
  expect(mark('锁定桌面歌词')).toBe(1);
  expect(stored()).toMatchObject({ 'lyric.enableDesktopLyric': true, 'lyric.lockLyric': 'true' });
  expect(await app.execute('main', 'return window.__configPatches.length')).toBe(4);
});

it('brings a hidden or minimised main window back from its menu item and its secondary click', async () => {
  expect(await app.invoke('main', 'toggle_visible')).toEqual({ ok: true, value: null });
  await waitFor('the main window to hide', () => mainMapped() === false);
  click('显示主窗口');
  await waitFor('the main window to show', () => mainMapped());

  await app.invoke('main', 'minimize_window', { skipTaskBar: true });
  await waitFor('the main window to minimise', () => mainMapped() === false);
  gdbus(item.path, 'org.kde.StatusNotifierItem.SecondaryActivate', '0', '0');
  await waitFor('the main window to come back', () => mainMapped());
});

it('puts the main window in place of the mini-mode card from its menu item and from a second launch', async () => {
  const secondLaunch = () => {
    const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, timeout: 60_000 });
    expect(second.status).toBe(0);
  };
  const ways: [string, () => void][] = [
    ['显示主窗口', () => click('显示主窗口')],
    ['a second launch', secondLaunch],
  ];
  for (const [way, restore] of ways) {
    await app.click('main', '.l-sidebar__footer-button[aria-label="迷你模式"]');
    await waitFor(`the card in place of the main window (${way})`, () => cardMapped() && !mainMapped());
    restore();
    await waitFor(`the main window in place of the card (${way})`, () => mainMapped() && !cardMapped());
    // The main window's switch enters mini mode again, as it does after leaving mini mode.
    await app.invoke('main', 'toggle_minimode');
    await waitFor(`mini mode again (${way})`, () => cardMapped() && !mainMapped());
    await app.invoke('minimode', 'exit_minimode');
    await waitFor(`the main window back (${way})`, () => mainMapped() && !cardMapped());
  }
});

it('quits from the exit item', async () => {
  const pid = app.pid();
  click('退出');
  await waitFor('the app to quit', () => !isAlive(pid));
});
