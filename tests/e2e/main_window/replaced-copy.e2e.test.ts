// Another process of the user takes the application's bus name with replacement, which the app
// allows (a restart's new copy does the same): the copy it replaces quits the way 退出 does, its
// pages writing what they still hold first.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { instanceNameOwned, isAlive, startApp, waitFor, type RunningApp } from '../harness';

// Owns the name with replacement and keeps it until it is ended.
const CLAIM = `
from gi.repository import Gio, GLib
Gio.bus_own_name(Gio.BusType.SESSION, 'com.ulvo.player', Gio.BusNameOwnerFlags.REPLACE, None,
                 lambda *_: print('OWNED', flush=True), lambda *_: print('LOST', flush=True))
GLib.MainLoop().run()
`;

let app: RunningApp | undefined;
let claimer: ChildProcess | undefined;

afterAll(async () => {
  claimer?.kill();
  await app?.stop();
});

it('a replaced copy writes the sheet change its page still holds, then quits', async () => {
  // Owning the application's name as an ordinary start does.
  app = await startApp({ env: { ULVO_AUTOMATION_UNIQUE: '1' } });
  await app.waitReady('main');
  await waitFor('the app to own its name', instanceNameOwned);
  // A sheet renamed every 100 ms: its store writes 400 ms after the last change, so nothing of it
  // reaches the disk while the renaming goes on.
  const sheetId = await app.run<string>(
    'main',
    `const sheets = window['@infra/music-sheet'];
     answer(sheets.createSheet({ title: '替换前 0' }).then((sheet) => {
       window.__round = 0;
       setInterval(() => {
         window.__round += 1;
         void sheets.updateSheet({ id: sheet.id, title: '替换前 ' + window.__round });
       }, 100);
       return sheet.id;
     }));`,
  );
  await app.waitForPage('main', 'return window.__round >= 3');
  const pid = app.pid();
  const round = await app.execute<number>('main', 'return window.__round');

  let output = '';
  claimer = spawn('/usr/bin/python3', ['-c', CLAIM], { stdio: ['ignore', 'pipe', 'inherit'] });
  claimer.stdout!.on('data', (chunk: Buffer) => (output += chunk.toString()));
  await waitFor('the other process to own the name', () => output.includes('OWNED'));
  await waitFor('the replaced copy to quit', () => !isAlive(pid), { timeoutMs: 60_000 });

  const file = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
  const saved = (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : { sheets: [] }) as {
    sheets: { id: string; title: string }[];
  };
  const title = saved.sheets.find((sheet) => sheet.id === sheetId)?.title ?? '';
  expect(title).toMatch(/^替换前 \d+$/);
  expect(Number(title.split(' ')[1])).toBeGreaterThanOrEqual(round);
});
