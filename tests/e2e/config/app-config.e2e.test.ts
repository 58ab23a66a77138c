import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor, type InvokeOutcome } from '../harness';

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
});

const configFile = () => join(app.xdg.data, 'UlvoPlayer', 'app-config.json');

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
    const size = await waitFor(
      'the size in the lyric window',
      () =>
        app.execute<string>(
          'lyric',
          `return document.querySelector('.lyric-text__inner')?.style.fontSize ?? ''`,
        ),
      { until: (value) => value === '31px' },
    );
    expect(size).toBe('31px');
    const stored = JSON.parse(readFileSync(configFile(), 'utf8'));
    expect(stored['lyric.fontSize']).toBe(31);
    expect(statSync(configFile()).mode & 0o777).toBe(0o600);
  });

  it('keeps a password out of app-config.json and gives it back to the main window only', async () => {
    await setConfig('main', 'network.proxy.password', 'e2e-secret-value');
    // The host writes the file before it answers anyone with the new value.
    const password = (outcome: InvokeOutcome) =>
      (outcome.value as Record<string, unknown> | null)?.['network.proxy.password'];
    const synced = await waitFor(
      'the password to reach the host',
      () => app.invoke('main', 'app_config_sync'),
      {
        until: (outcome) => password(outcome) !== undefined,
      },
    );
    expect(readFileSync(configFile(), 'utf8')).not.toContain('e2e-secret-value');
    expect(synced.ok).toBe(true);
    expect(password(synced)).toBe('e2e-secret-value');
    // The other windows never edit it, so they never receive it.
    const lyric = await app.invoke('lyric', 'app_config_sync');
    expect(lyric.ok).toBe(true);
    expect(password(lyric)).toBeUndefined();
  });

  it('refuses a patch that is not an object and leaves the file alone', async () => {
    const before = readFileSync(configFile(), 'utf8');
    const outcome = await app.invoke('main', 'app_config_set', { config: [1, 2] });
    expect(outcome).toEqual({ ok: false, error: 'Invalid config patch' });
    expect(readFileSync(configFile(), 'utf8')).toBe(before);
  });
});
