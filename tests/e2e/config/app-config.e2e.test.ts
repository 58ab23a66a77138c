import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const configFile = () => join(app.xdg.data, 'UlvoPlayer', 'app-config.json');

async function waitUntil<T>(probe: () => Promise<T>, accept: (value: T) => boolean): Promise<T> {
  let value = await probe();
  for (let i = 0; i < 50 && !accept(value); i++) {
    await sleep(100);
    value = await probe();
  }
  return value;
}

function setConfig(label: string, key: string, value: unknown) {
  return app.execute(
    label,
    `window['@infra/app-config'].setConfigByKey(arguments[0], arguments[1]); return true;`,
    key,
    value,
  );
}

describe('configuration across windows', () => {
  it('a change in the main window reaches the lyric window and the file', async () => {
    await setConfig('main', 'lyric.fontSize', 31);
    const size = await waitUntil(
      () =>
        app.execute<string>(
          'lyric',
          `return document.querySelector('.lyric-text__inner')?.style.fontSize ?? ''`,
        ),
      (value) => value === '31px',
    );
    expect(size).toBe('31px');
    const stored = JSON.parse(readFileSync(configFile(), 'utf8'));
    expect(stored['lyric.fontSize']).toBe(31);
    expect(statSync(configFile()).mode & 0o777).toBe(0o600);
  });

  it('keeps a password out of app-config.json yet gives it back to every window', async () => {
    await setConfig('main', 'network.proxy.password', 'e2e-secret-value');
    await sleep(300);
    expect(readFileSync(configFile(), 'utf8')).not.toContain('e2e-secret-value');
    const synced = await app.invoke('lyric', 'app_config_sync');
    expect(synced.ok).toBe(true);
    expect((synced.value as Record<string, unknown>)['network.proxy.password']).toBe('e2e-secret-value');
  });

  it('refuses a patch that is not an object and leaves the file alone', async () => {
    const before = readFileSync(configFile(), 'utf8');
    const outcome = await app.invoke('main', 'app_config_set', { config: [1, 2] });
    expect(outcome).toEqual({ ok: false, error: 'Invalid config patch' });
    expect(readFileSync(configFile(), 'utf8')).toBe(before);
  });
});
