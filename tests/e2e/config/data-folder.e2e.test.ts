import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { listFiles, makeXdgDirs, removeFolder, startApp, waitFor } from '../harness';

// Whatever sits where the configuration file belongs, the app starts, runs on its defaults and
// keeps the thing aside for the user.
const unusable: Array<[string, (file: string) => void, string | null]> = [
  ['a folder', (file) => mkdirSync(file), null],
  ['a FIFO', (file) => execFileSync('mkfifo', [file]), null],
  ['a JSON array', (file) => writeFileSync(file, '[1,2,3]'), '[1,2,3]'],
];

describe('an unusable configuration file', () => {
  it.each(unusable)('%s: the app starts and keeps it aside', async (_, make, content) => {
    const xdg = makeXdgDirs();
    const folder = join(xdg.data, 'UlvoPlayer');
    mkdirSync(folder, { recursive: true });
    make(join(folder, 'app-config.json'));
    const app = await startApp({ xdg });
    try {
      await app.waitReady('main');
      const synced = await app.invoke('main', 'app_config_sync');
      expect(synced).toEqual({ ok: true, value: null });
      expect(await app.invoke('main', 'app_config_set', { config: { 'lyric.fontSize': 30 } })).toEqual({
        ok: true,
        value: null,
      });
      expect(JSON.parse(readFileSync(join(folder, 'app-config.json'), 'utf8'))).toEqual({
        'lyric.fontSize': 30,
      });
      const aside = listFiles(folder).filter((name) => name.startsWith('app-config.json.corrupt-'));
      expect(aside).toHaveLength(1);
      if (content !== null) expect(readFileSync(join(folder, aside[0]), 'utf8')).toBe(content);
    } finally {
      await app.stop();
      removeFolder(xdg.root);
    }
  });
});

describe('the data folder at start-up', () => {
  it('is made owner-only and loses the temporary files a crashed copy left behind', async () => {
    const xdg = makeXdgDirs();
    const folder = join(xdg.data, 'UlvoPlayer');
    const sheets = join(folder, 'ulvo-player-data');
    mkdirSync(sheets, { recursive: true, mode: 0o755 });
    chmodSync(folder, 0o755);
    writeFileSync(join(sheets, 'list.json'), '[]', { mode: 0o644 });
    const webData = join(xdg.data, 'com.ulvo.player');
    mkdirSync(webData, { mode: 0o755 });
    chmodSync(webData, 0o755);
    // Process 2147483 does not exist: its temporary file is a leftover.
    const stale = join(sheets, 'list.json.2147483-7.tmp');
    writeFileSync(stale, '[');
    const app = await startApp({ xdg });
    try {
      await app.waitReady('main');
      const mode = (path: string) => statSync(path).mode & 0o777;
      await waitFor('the start-up tidying', () => !existsSync(stale) && mode(webData) === 0o700);
      expect(existsSync(stale)).toBe(false);
      expect(mode(folder)).toBe(0o700);
      expect(mode(sheets)).toBe(0o700);
      expect(mode(join(sheets, 'list.json'))).toBe(0o600);
      expect(mode(webData)).toBe(0o700);
      expect(readFileSync(join(sheets, 'list.json'), 'utf8')).toBe('[]');
    } finally {
      await app.stop();
      removeFolder(xdg.root);
    }
  });
});
