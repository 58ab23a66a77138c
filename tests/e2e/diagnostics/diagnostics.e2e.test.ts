import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, readText, startApp } from '../harness';

let app: RunningApp;
let logFile: string;

beforeAll(async () => {
  app = await startApp();
  logFile = join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log');
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const lines = (text: string) =>
  text
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as Record<string, unknown>);

describe('diagnostic log', () => {
  it('holds the start-up record of the running system', () => {
    const start = lines(readText(logFile)).find((line) => line.event === 'app-start');
    expect(start).toMatchObject({
      source: 'native',
      level: 'info',
      fields: { os: 'linux', arch: process.arch === 'arm64' ? 'aarch64' : 'x86_64' },
    });
  });

  it('writes the main window UI entries to the file in the order they were logged', async () => {
    const read = await app.executeAsync<{ content: string; path: string } | string>(
      'main',
      `const done = arguments[0];
       const logger = window['@infra/logger'];
       for (let i = 0; i < 10; i++)
         logger.log({ level: 'info', source: 'renderer', timestamp: new Date().toISOString(),
                      messages: ['[e2e]', String(i), 'https://h/x?secret=s3cret'] });
       logger.readLogs().then(done, (error) => done(String(error)));`,
    );
    if (typeof read === 'string') throw new Error(read);
    expect(read.path).toBe(logFile);
    const [header, ...rest] = lines(read.content);
    expect(header).toMatchObject({ event: 'export-environment', os: 'linux' });
    const ours = rest.filter((line) => (line.messages as string[] | undefined)?.[0] === '[e2e]');
    expect(ours.map((line) => (line.messages as string[])[1])).toEqual(
      Array.from({ length: 10 }, (_, i) => String(i)),
    );
    expect(readText(logFile)).not.toContain('s3cret');
    expect(readText(logFile)).toContain('"messages":["[e2e]","9","https://h/x"]');
  });

  it('lets every window log but only the main window read or clear', async () => {
    const exportTarget = join(app.xdg.data, 'lyric-export.log');
    for (const [command, args] of [
      ['get_diagnostic_logs', {}],
      ['clear_diagnostic_logs', {}],
      ['export_diagnostic_logs', { path: exportTarget }],
    ] as const) {
      expect(await app.invoke('lyric', command, args)).toEqual({
        ok: false,
        error: '仅主窗口可以管理诊断日志',
      });
    }
    expect(existsSync(exportTarget)).toBe(false);
    expect(await app.invoke('lyric', 'log_entry', { entry: { from: 'lyric' } })).toEqual({
      ok: true,
      value: null,
    });
    expect(readText(logFile)).toContain('{"from":"lyric"}');

    expect(await app.invoke('main', 'clear_diagnostic_logs')).toEqual({ ok: true, value: null });
    const after = await app.invoke('main', 'get_diagnostic_logs');
    expect(after.ok).toBe(true);
    expect(lines((after.value as { content: string }).content)).toHaveLength(1);
  });

  it('never writes the live relay token or other credentials, whatever form carries them', async () => {
    const token = (await app.invoke('main', 'forwarder_get_token')).value as string;
    const port = (await app.invoke('main', 'forwarder_get_port')).value as number;
    const messages = [
      `127.0.0.1:${port}/?token=${token}&url=x`,
      `ws://127.0.0.1:${port}/?token=${token}`,
      `url=http%3A%2F%2F127.0.0.1%3A${port}%2F%3Ftoken%3D${token}`,
      `relay #${token}`,
      'Authorization: Bearer e2e-bearer-secret',
      'apiKey=e2e-api-secret&page=2',
    ];
    expect(await app.invoke('main', 'log_entry', { entry: { messages } })).toEqual({ ok: true, value: null });
    const text = readText(logFile);
    for (const secret of [token, 'e2e-bearer-secret', 'e2e-api-secret']) expect(text).not.toContain(secret);
    expect(text).toContain(`"127.0.0.1:${port}/"`);
  });

  it('never writes a password, key or session cookie in the shapes people write them', async () => {
    const messages = [
      'proxy alice:e2e-userinfo-pw@proxy.example:8080 refused',
      '-----BEGIN PRIVATE KEY-----\nMIIEvQe2ePemBodyLine\n-----END PRIVATE KEY-----',
      'login with password e2e-spoken-pw failed',
      'GET https://api.example/token/abcdef0123456789abcdef/me',
      'Cookie was theme=dark; sessionid=e2e-cookie-session',
      '{"event":"attempt","sessionId":"p-e2e-42"}',
    ];
    expect(await app.invoke('main', 'log_entry', { entry: { messages } })).toEqual({ ok: true, value: null });
    const text = readText(logFile);
    const secrets = [
      'e2e-userinfo-pw',
      'MIIEvQe2ePemBodyLine',
      'e2e-spoken-pw',
      'abcdef0123456789abcdef',
      'e2e-cookie-session',
    ];
    expect(secrets.filter((secret) => text.includes(secret))).toEqual([]);
    expect(text).toContain('p-e2e-42');
  });

  it('never writes the passwords the user stored, from any window, and follows their changes', async () => {
    const webdav = 'dav-Pa55 w@rd/1';
    const proxy = 'proxy-Secret-7';
    const set = (config: Record<string, unknown>) => app.invoke('main', 'app_config_set', { config });
    expect(await set({ 'backup.webdav.password': webdav, 'network.proxy.password': proxy })).toMatchObject({
      ok: true,
    });
    const lines = [
      `sync as dav with ${webdav}`,
      `form p=${encodeURIComponent(webdav)}`,
      `proxy said ${proxy}`,
    ];
    for (const label of ['main', 'lyric'])
      expect(await app.invoke(label, 'log_entry', { entry: { messages: lines } })).toEqual({
        ok: true,
        value: null,
      });
    const changed = 'dav-Changed-2';
    expect(await set({ 'backup.webdav.password': changed })).toMatchObject({ ok: true });
    expect(await app.invoke('main', 'log_entry', { entry: { messages: [`retry ${changed}`] } })).toEqual({
      ok: true,
      value: null,
    });
    const text = readText(logFile);
    for (const secret of ['dav-Pa55', encodeURIComponent(webdav), proxy, changed])
      expect(text).not.toContain(secret);
    expect(text).toContain('"sync as dav with [redacted]"');
    expect(text).toContain('"retry [redacted]"');
  });
});
