// The pages of every window keep dying (a web process killed four times within a minute): each
// window then shows a static page in place of its own. That page must be readable whatever lies
// behind it (the main window's dark view, the transparent lyric window), fit the small lyric
// window, and lead back: its link loads the page again, and switching 桌面歌词 off and on brings
// the lyric window's own page back.
//
// WebDriver's session ends with the web processes it drove, so the test sees the windows as the
// desktop does: read back from the X server, clicked with xdotool, the tray driven over D-Bus, and
// the main page followed through the diagnostic log ("desktop-ready" at the end of each start-up).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeXdgDirs, processTree, removeFolder, startApp, waitFor, type RunningApp } from '../harness';

const xdg = makeXdgDirs();
let app: RunningApp;
let watcher: ChildProcess;
let tray: { name: string; path: string; menu: string };

const logLines = () => {
  try {
    return readFileSync(join(xdg.data, 'UlvoPlayer', 'logs', 'playback.log'), 'utf8').split('\n');
  } catch {
    return [];
  }
};
const starts = () => logLines().filter((line) => line.includes('desktop-ready')).length;
const endings = () =>
  logLines()
    .filter((line) => line.includes('"web-process-terminated"'))
    .map((line) => (JSON.parse(line) as { fields: { window: string; reloaded: boolean } }).fields);

const webProcesses = () =>
  processTree(app.pid()).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });

const shownWindow = (title: string) => app.x11Windows().find((w) => w.title === title && w.mapped);

// --- what the window shows, read back from the X server ---------------------------------------

interface Shot {
  width: number;
  height: number;
  rgba: Buffer;
}

function shoot(title: string): Shot {
  const { id, width, height } = shownWindow(title)!;
  const rgba = execFileSync('import', ['-window', id, '-depth', '8', 'rgba:-'], { maxBuffer: 64 << 20 });
  return { width, height, rgba };
}

type Rgb = [number, number, number];
const pixel = (shot: Shot, i: number): Rgb => [shot.rgba[i * 4], shot.rgba[i * 4 + 1], shot.rgba[i * 4 + 2]];

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
function luminance([r, g, b]: Rgb): number {
  const channel = (v: number) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
const contrast = (a: Rgb, b: Rgb) => {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
};

function background(shot: Shot): Rgb {
  const counts = new Map<number, number>();
  for (let i = 0; i < shot.width * shot.height; i++) {
    const key = shot.rgba.readUInt32BE(i * 4);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const [top] = [...counts.entries()].sort((a, b) => b[1] - a[1])[0];
  return [top >>> 24, (top >>> 16) & 0xff, (top >>> 8) & 0xff];
}

/** Pixels that stand out from the window's background enough to be read (contrast 4.5:1 or more). */
function readableInk(shot: Shot): number {
  const behind = background(shot);
  let ink = 0;
  for (let i = 0; i < shot.width * shot.height; i++) if (contrast(pixel(shot, i), behind) >= 4.5) ink++;
  return ink;
}

/** Where the page's link is drawn: the pixels of its blue, as a box in window coordinates. */
function linkBox(shot: Shot): { x: number; y: number; count: number } | null {
  let count = 0;
  let [left, top, right, bottom] = [Infinity, Infinity, -1, -1];
  for (let y = 0; y < shot.height; y++)
    for (let x = 0; x < shot.width; x++) {
      const [r, g, b] = pixel(shot, y * shot.width + x);
      if (Math.abs(r - 0x8a) > 24 || Math.abs(g - 0xb4) > 24 || Math.abs(b - 0xf8) > 24) continue;
      count++;
      [left, top, right, bottom] = [
        Math.min(left, x),
        Math.min(top, y),
        Math.max(right, x),
        Math.max(bottom, y),
      ];
    }
  return count < 30 ? null : { x: Math.round((left + right) / 2), y: Math.round((top + bottom) / 2), count };
}

/** What a window shows, in short: readable pixels and where its link is. */
function seen(title: string): { readable: number; link: ReturnType<typeof linkBox> } {
  const shot = shoot(title);
  return { readable: readableInk(shot), link: linkBox(shot) };
}

// --- the tray menu, as a desktop's panel drives it ------------------------------------------------

const gdbus = (path: string, method: string, ...args: string[]) =>
  execFileSync(
    'gdbus',
    ['call', '--session', '--dest', tray.name, '--object-path', path, '--method', method, '--', ...args],
    { encoding: 'utf8' },
  );

function clickTray(label: string): void {
  const layout = gdbus(tray.menu, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
  const entry = [...layout.matchAll(/\((\d+), \{([^{}]*)\}, @av \[\]\)/g)].find((match) =>
    match[2].includes(`'label': <'${label}'>`),
  );
  if (!entry) throw new Error(`no menu item ${label}`);
  gdbus(tray.menu, 'com.canonical.dbusmenu.Event', entry[1], 'clicked', '<0>', '0');
}

beforeAll(async () => {
  mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
  writeFileSync(
    join(xdg.data, 'UlvoPlayer', 'app-config.json'),
    JSON.stringify({ 'lyric.enableDesktopLyric': true }),
  );
  watcher = spawn('/usr/bin/python3', [join(__dirname, 'status_notifier_watcher.py')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let lines = '';
  watcher.stdout!.on('data', (chunk: Buffer) => (lines += chunk.toString()));
  await waitFor('the watcher', () => lines.includes('READY'));
  app = await startApp({ xdg });
  await app.waitReady('main');
  await app.waitReady('lyric');
  await waitFor('the lyric window to show', () => shownWindow('Ulvo Lyric'));
  await waitFor('the first start in the log', () => starts() >= 1);
  const item = await waitFor('the tray item to register', () => /ITEM (\S+) (\S+)/.exec(lines) ?? undefined);
  tray = { name: item[1], path: item[2], menu: '' };
  const menu = gdbus(tray.path, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu');
  tray.menu = /objectpath '([^']+)'/.exec(menu)![1];
});

afterAll(async () => {
  await app?.stop();
  watcher?.kill();
  removeFolder(xdg.root);
});

it('shows every window a readable page once its pages keep dying, and each window comes back', async () => {
  // Every window's web process killed four times: three reloads, then the static page.
  let windows: string[] = [];
  for (let death = 1; death <= 4; death++) {
    const killed = webProcesses();
    for (const child of killed) process.kill(child, 'SIGKILL');
    await waitFor(`every window's page to end (death ${death})`, () => {
      const ended = endings();
      if (death === 1) windows = [...new Set(ended.map((fields) => fields.window))];
      return (
        windows.includes('main') &&
        windows.includes('lyric') &&
        windows.every((label) => ended.filter((fields) => fields.window === label).length >= death)
      );
    });
    if (death < 4)
      await waitFor(`new web processes after death ${death}`, () => {
        const now = webProcesses().filter((child) => !killed.includes(child));
        return now.length >= windows.length;
      });
  }
  const last = endings().slice(-windows.length);
  expect(last.map((fields) => fields.reloaded)).toEqual(windows.map(() => false));

  // Readable and with its way back in sight, in the main window and in the small lyric window.
  for (const title of ['UlvoPlayer', 'Ulvo Lyric']) {
    await waitFor(`a readable page in ${title}`, () => seen(title), {
      until: (shown) => shown.readable > 300 && shown.link !== null,
    });
  }

  // The main window's link loads its page again.
  const before = starts();
  const main = shownWindow('UlvoPlayer')!;
  const link = linkBox(shoot('UlvoPlayer'))!;
  execFileSync('xdotool', ['mousemove', '--sync', String(main.x + link.x), String(main.y + link.y)]);
  execFileSync('xdotool', ['click', '1']);
  await waitFor('the main page to start again', () => starts() > before, { timeoutMs: 120_000 });

  // 桌面歌词 off and on in the tray: the lyric window shows its own page, not the static one.
  clickTray('桌面歌词');
  await waitFor('the lyric window to hide', () => !shownWindow('Ulvo Lyric'));
  clickTray('桌面歌词');
  await waitFor('the lyric window to show again', () => shownWindow('Ulvo Lyric'));
  await waitFor('the lyric page drawn in place of the static one', () => seen('Ulvo Lyric'), {
    until: (shown) => shown.link === null && shown.readable > 100,
    timeoutMs: 60_000,
  });
});
