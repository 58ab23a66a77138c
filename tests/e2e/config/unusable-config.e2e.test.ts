import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { listFiles, makeXdgDirs, removeFolder, startApp } from '../harness';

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
