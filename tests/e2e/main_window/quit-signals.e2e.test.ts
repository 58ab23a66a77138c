// Logging out, shutting down or `kill` sends the app a signal: it ends the way 退出 does, its pages
// writing what they still hold first. A sheet change is saved 400 ms after it is made; the signal
// comes well before that.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { isAlive, startApp, waitFor, type RunningApp } from '../harness';

let app: RunningApp | undefined;
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

it.each(['SIGTERM', 'SIGINT', 'SIGHUP'] as const)(
  '%s right after a sheet change ends the app with the change on disk',
  async (signal) => {
    app = await startApp();
    await app.waitReady('main');
    const pid = app.pid();
    const title = `信号前 ${signal}`;
    await app.run(
      'main',
      `answer(window['@infra/music-sheet'].createSheet({ title: ${JSON.stringify(title)} }));`,
    );
    process.kill(pid, signal);
    await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 20_000 });
    const file = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
    const saved = JSON.parse(readFileSync(file, 'utf8')) as { sheets: { title: string }[] };
    expect(saved.sheets.map((sheet) => sheet.title)).toContain(title);
  },
);
