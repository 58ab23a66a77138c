import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, sleep, startApp, waitFor } from '../harness';

let app: RunningApp;
let music: string;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  music = join(app.xdg.home, 'music');
  mkdirSync(music);
  for (const name of ['a.mp3', 'b.FLAC', 'c.txt']) writeFileSync(join(music, name), '');
});

afterAll(async () => {
  await app?.stop();
});

// Starts a dialog call in the window without waiting; its outcome lands in window.__dialogOutcome.
async function startDialog(label: string, operation: string, options: unknown): Promise<void> {
  await app.execute(
    label,
    `const [operation, options] = arguments;
     window.__dialogOutcome = undefined;
     window['@infra/system-util'][operation](options).then((r) => (window.__dialogOutcome = r));
     return true;`,
    operation,
    options,
  );
}

// Waits for the dialog window by its title, then types into it as a user would.
async function answerDialog(title: string, ...keys: string[]): Promise<void> {
  const id = await waitFor(
    `the dialog "${title}"`,
    () =>
      execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n')[0],
  );
  expect(id).not.toBe('');
  await sleep(500); // the chooser fills its list after it maps
  execFileSync('xdotool', ['windowactivate', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', ...keys]);
}

function outcome(label: string): Promise<unknown> {
  return waitFor('the dialog call to settle', () =>
    app.execute(label, 'return window.__dialogOutcome ?? null'),
  );
}

it('opens several files through the filter, and the main thread keeps answering meanwhile', async () => {
  await startDialog('lyric', 'showOpenDialog', {
    title: '选择音乐',
    defaultPath: music,
    filters: [
      { name: '音频', extensions: ['mp3', 'flac'] },
      { name: '全部文件', extensions: ['*'] },
    ],
    properties: ['openFile', 'multiSelections'],
  });
  expect(await app.invoke('main', 'fs_is_folder', { path: music })).toEqual({ ok: true, value: true });
  await answerDialog('选择音乐', 'ctrl+a', 'Return');
  const result = (await outcome('lyric')) as { canceled: boolean; filePaths: string[] };
  expect(result.canceled).toBe(false);
  expect(result.filePaths.sort()).toEqual([join(music, 'a.mp3'), join(music, 'b.FLAC')]);
});

it('offers a name that is not UTF-8 through its filter, and the page reads the file it gives', async () => {
  const names = join(app.xdg.home, 'names');
  mkdirSync(names);
  writeFileSync(join(names, 'plain.json'), '"plain"');
  writeFileSync(Buffer.from(`${names}/restore-\xff\xfe-x.json`, 'latin1'), '"odd"');
  await startDialog('main', 'showOpenDialog', {
    title: '导入列表',
    defaultPath: names,
    filters: [{ name: '列表', extensions: ['json'] }],
  });
  // The names sort the plain file first; the last row is the other one.
  await answerDialog('导入列表', 'End', 'Return');
  const result = (await outcome('main')) as { canceled: boolean; filePaths: string[] };
  expect(result.filePaths).toHaveLength(1);
  expect(result.filePaths[0]).toMatch(/restore-[\uef80-\uefff]{2}-x\.json$/);
  // The playlist import reads a picked file through its asset address alone.
  const text = await app.executeAsync<string>(
    'main',
    `const [path, done] = arguments;
     fetch('asset://localhost/' + encodeURIComponent(path)).then((r) => r.text(), (e) => String(e)).then(done);`,
    result.filePaths[0],
  );
  expect(text).toBe('"odd"');
});

it('saves under the proposed folder and name', async () => {
  await startDialog('main', 'showSaveDialog', { title: '导出备份', defaultPath: join(music, 'backup.json') });
  await answerDialog('导出备份', 'Return');
  expect(await outcome('main')).toEqual({ canceled: false, filePath: join(music, 'backup.json') });
});

it('a cancelled dialog gives a cancelled result', async () => {
  await startDialog('main', 'showOpenDialog', { title: '选择文件夹', properties: ['openDirectory'] });
  await answerDialog('选择文件夹', 'Escape');
  expect(await outcome('main')).toEqual({ canceled: true, filePaths: [] });
});
