import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, sleep, startApp, waitFor } from '../harness';

// The diagnostics card of the settings page driven as a user would: the preview of the last lines,
// the export through the real save dialog, the clipboard, the file manager and the clear.
let app: RunningApp;
let fileManager: ChildProcess;
let said = '';
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-diagnostics-card-'));
  fileManager = spawn('/usr/bin/python3', [join(__dirname, 'file_manager_stand_in.py')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  fileManager.stdout!.on('data', (chunk: Buffer) => (said += chunk.toString()));
  await waitFor('the file manager stand-in', () => said.includes('READY'));
  app = await startApp();
  await app.waitReady('main');
  for (let i = 0; i < 120; i++)
    await app.invoke('main', 'log_entry', { entry: { source: 'e2e', event: 'card-line', index: i } });
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="about"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="about"]');
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting__log-preview')?.textContent.includes('"index":119');`,
  );
});

afterAll(async () => {
  await app?.stop();
  fileManager?.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const logFile = () => join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log');
const preview = () =>
  app.execute<string>('main', `return document.querySelector('.p-setting__log-preview').textContent;`);
const ACTIONS = ['导出日志', '复制日志', '打开日志位置', '刷新', '清空日志'];
// A real click: copying needs the user's gesture.
const button = (text: string) =>
  app.click('main', `.p-setting__log-actions button:nth-child(${ACTIONS.indexOf(text) + 1})`);
const toastSeen = (text: string) =>
  app.waitForPage(
    'main',
    `return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(${JSON.stringify(text)}));`,
  );

// The clipboard as another program on the display reads it.
function clipboardText(): string {
  const reader = `import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
import sys
sys.stdout.write(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '')`;
  return execFileSync('/usr/bin/python3', ['-c', reader], { encoding: 'utf8' });
}

async function answerSaveDialog(title: string, path: string): Promise<void> {
  const id = await waitFor(
    `the dialog "${title}"`,
    () =>
      execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n')[0],
  );
  await sleep(500); // the chooser fills its list after it maps
  execFileSync('xdotool', ['windowactivate', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  execFileSync('xdotool', ['type', '--clearmodifiers', path]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
}

describe('diagnostics card', () => {
  it('previews the last hundred lines and shows where the log is', async () => {
    const lines = (await preview()).split('\n');
    expect(lines).toHaveLength(100);
    expect(lines.at(-1)).toContain('"index":119');
    expect(await preview()).not.toContain('"export-environment"');
    expect(
      await app.execute('main', `return document.querySelector('.p-setting__log-path').textContent;`),
    ).toBe(logFile());
  });

  it('exports the whole log through the save dialog', async () => {
    const target = join(folder, 'exported.log');
    await button('导出日志');
    await answerSaveDialog('导出日志', target);
    await toastSeen('日志已导出');
    const exported = readFileSync(target, 'utf8');
    expect(exported.split('\n')[0]).toContain('"event":"export-environment"');
    expect(exported).toContain('"index":0,');
    expect(exported).toContain('"index":119,');
  });

  it('exports a log file far larger than the preview reads, oldest line included', async () => {
    // Larger than the host reads into a preview: the page only ever gets its newest lines.
    const oldest = join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.2.log');
    const filler = `${JSON.stringify({ source: 'e2e', event: 'filler', pad: 'x'.repeat(250) })}\n`;
    writeFileSync(oldest, `{"event":"oldest-first"}\n${filler.repeat(24_000)}{"event":"oldest-last"}\n`);
    const target = join(folder, 'large.log');
    try {
      await button('导出日志');
      await answerSaveDialog('导出日志', target);
      // The file appears whole, by a rename, once the copy is done.
      await waitFor('the exported file', () => existsSync(target), { timeoutMs: 120_000 });
      await app.waitForPage(
        'main',
        `return !document.querySelector('.p-setting__log-actions button:first-child').disabled;`,
      );
      const exported = readFileSync(target, 'utf8');
      const lines = exported.split('\n');
      expect(lines[0]).toContain('"event":"export-environment"');
      expect(lines[1]).toBe('{"event":"oldest-first"}');
      expect(exported).toContain('{"event":"oldest-last"}\n');
      expect(exported).not.toContain('log-file-truncated');
      expect(exported.length).toBeGreaterThan(filler.length * 24_000);
      expect(exported).toContain('"index":119,');
    } finally {
      unlinkSync(oldest);
    }
  });

  it('copies the whole log to the clipboard', async () => {
    await button('复制日志');
    await toastSeen('已复制');
    const copied = await waitFor('the copied log', clipboardText, {
      until: (text) => text.includes('"index":119,'),
    });
    expect(copied).toContain('"index":0,');
  });

  it('shows the log file in the file manager', async () => {
    await button('打开日志位置');
    const shown = await waitFor('the file manager call', () => /SHOW (\S+)/.exec(said)?.[1]);
    expect(decodeURIComponent(shown)).toBe(`file://${logFile()}`);
  });

  it('clears the log only after the confirmation', async () => {
    await button('清空日志');
    await app.waitForPage('main', `return document.querySelector('.confirm-modal') !== null;`);
    await app.click('main', '.confirm-modal .btn--danger');
    await toastSeen('日志已清空');
    await waitFor('the cleared preview', preview, { until: (text) => !text.includes('card-line') });
    expect((await preview()).split('\n')[0]).toContain('"event":"export-environment"');
  });
});
