// Keyrings that ask for a password nobody types, on a private session bus where only gcr-prompter
// can be activated: its prompt opens under Xvfb and stays open. A new keyring (empty login
// password) prompts when a secret is stored; a locked one when a secret is read.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  busNameOwned,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

interface PrivateKeyring {
  xdg: XdgDirs;
  env: Record<string, string>;
  bus: { address: string; pid: number };
}

const keyrings: PrivateKeyring[] = [];
const apps: RunningApp[] = [];

function startPrivateBus(root: string): { address: string; pid: number } {
  const services = join(root, 'services');
  mkdirSync(services);
  for (const name of ['org.gnome.keyring.SystemPrompter', 'org.gnome.keyring.PrivatePrompter'])
    copyFileSync(`/usr/share/dbus-1/services/${name}.service`, join(services, `${name}.service`));
  const config = join(root, 'bus.conf');
  // Only the prompter can be activated: that is what gnome-keyring calls when it needs a password.
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<servicedir>${services}</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const [address, pid] = execFileSync(
    'dbus-daemon',
    [`--config-file=${config}`, '--fork', '--print-address=1', '--print-pid=1'],
    { encoding: 'utf8' },
  )
    .trim()
    .split('\n');
  return { address, pid: Number(pid) };
}

async function within<T>(ms: number, what: string, work: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([work, late]);
  } finally {
    clearTimeout(timer);
  }
}

// gnome-keyring on its own bus, its login keyring created with `password` (empty: none yet).
function startKeyring(password: string): PrivateKeyring {
  const xdg = makeXdgDirs();
  const runtime = join(xdg.root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const bus = startPrivateBus(xdg.root);
  const env = {
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_RUNTIME_DIR: runtime,
    HOME: xdg.home,
    XDG_DATA_HOME: xdg.data,
  };
  execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], {
    input: password,
    env: { ...process.env, ...env },
  });
  const keyring = { xdg, env, bus };
  keyrings.push(keyring);
  return keyring;
}

async function startOn(keyring: PrivateKeyring): Promise<RunningApp> {
  const app = await startApp({ xdg: keyring.xdg, env: keyring.env });
  apps.push(app);
  await app.waitReady('main');
  await app.waitReady('lyric');
  return app;
}

async function waitForPrompt(keyring: PrivateKeyring): Promise<void> {
  await waitFor('the keyring prompt', () =>
    busNameOwned('org.gnome.keyring.SystemPrompter', keyring.bus.address),
  );
}

// Calls a method of the keyring's Secret Service on its private bus.
const secretService = (keyring: PrivateKeyring, method: string, ...args: string[]) =>
  execFileSync(
    'gdbus',
    ['call', '--address', keyring.bus.address, '--dest', 'org.freedesktop.secrets'].concat([
      '--object-path',
      '/org/freedesktop/secrets',
      '--method',
      `org.freedesktop.Secret.Service.${method}`,
      ...args,
    ]),
    { encoding: 'utf8' },
  );

// Whether the unlocked keyring holds the app's secret for `key`.
const keyringHolds = (keyring: PrivateKeyring, key: string) =>
  /^\(\[objectpath /.test(secretService(keyring, 'SearchItems', `{'key': '${key}'}`));

afterAll(async () => {
  for (const app of apps) await app.stop();
  for (const keyring of keyrings) {
    // The keyring daemon and the prompter leave with their bus.
    spawnSync('kill', [String(keyring.bus.pid)]);
    removeFolder(keyring.xdg.root);
  }
});

describe('a keyring prompt that is never answered', () => {
  it('keeps every window working and the password usable while a new keyring asks for one', async () => {
    const keyring = startKeyring('');
    const running = await startOn(keyring);
    await running.execute(
      'main',
      `window['@infra/app-config'].setConfigByKey('network.proxy.password', 'typed-while-locked'); return true;`,
    );
    // The store has reached the keyring, which now waits for its prompter.
    await waitForPrompt(keyring);

    // Every window answers at once; only the main window, which edits it, receives the password.
    const synced = await within(3000, 'a configuration read', running.invoke('lyric', 'app_config_sync'));
    expect(synced.ok).toBe(true);
    expect((synced.value as Record<string, unknown>)['network.proxy.password']).toBeUndefined();
    const own = await within(3000, 'the main window reading it', running.invoke('main', 'app_config_sync'));
    expect((own.value as Record<string, unknown>)['network.proxy.password']).toBe('typed-while-locked');

    const changed = await within(
      3000,
      'a configuration change',
      running.invoke('main', 'app_config_set', { config: { 'lyric.fontSize': 33 } }),
    );
    expect(changed).toEqual({ ok: true, value: null });
    const stored = JSON.parse(readFileSync(join(keyring.xdg.data, 'UlvoPlayer', 'app-config.json'), 'utf8'));
    expect(stored).toMatchObject({ 'lyric.fontSize': 33 });
    expect(JSON.stringify(stored)).not.toContain('typed-while-locked');
  });

  it('starts and answers at once when the keyring holding the password is locked', async () => {
    const keyring = startKeyring('test');
    const first = await startOn(keyring);
    await first.execute(
      'main',
      `window['@infra/app-config'].setConfigByKey('network.proxy.password', 'kept-in-keyring'); return true;`,
    );
    // The store goes to the keyring off the window's call; the app ends only once it is there.
    await waitFor('the password in the keyring', () => keyringHolds(keyring, 'network.proxy.password'));
    await first.stop();
    // In the keyring, not in the fallback file.
    expect(existsSync(join(keyring.xdg.data, 'UlvoPlayer', 'secrets.json'))).toBe(false);
    secretService(keyring, 'Lock', "[objectpath '/org/freedesktop/secrets/collection/login']");

    const running = await startOn(keyring);
    // Reading the password at start-up asks to unlock the keyring.
    await waitForPrompt(keyring);
    const synced = await within(3000, 'a configuration read', running.invoke('lyric', 'app_config_sync'));
    expect(synced.ok).toBe(true);
    const changed = await within(
      3000,
      'a configuration change',
      running.invoke('main', 'app_config_set', { config: { 'lyric.fontSize': 34 } }),
    );
    expect(changed).toEqual({ ok: true, value: null });
  });
});
