// A keyring that asks for a password nobody types: gnome-keyring on a private session bus with an
// empty login password, so storing a secret opens gcr-prompter's window under Xvfb and waits.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp, type XdgDirs } from '../harness';

let app: RunningApp | undefined;
let xdg: XdgDirs;
let bus: { address: string; pid: number } | undefined;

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

function nameOwned(name: string): boolean {
  const result = spawnSync(
    'gdbus',
    [
      'call',
      '--address',
      bus!.address,
      '--dest',
      'org.freedesktop.DBus',
      '--object-path',
      '/org/freedesktop/DBus',
      '--method',
      'org.freedesktop.DBus.NameHasOwner',
      name,
    ],
    { encoding: 'utf8' },
  );
  return result.stdout.includes('true');
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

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

beforeAll(async () => {
  xdg = makeXdgDirs();
  const runtime = join(xdg.root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  bus = startPrivateBus(xdg.root);
  const env = {
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_RUNTIME_DIR: runtime,
    HOME: xdg.home,
    XDG_DATA_HOME: xdg.data,
  };
  execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], {
    input: '',
    env: { ...process.env, ...env },
  });
  app = await startApp({ xdg, env });
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(async () => {
  await app?.stop();
  // The keyring daemon and the prompter leave with their bus.
  if (bus) spawnSync('kill', [String(bus.pid)]);
  removeFolder(xdg.root);
});

describe('a keyring prompt that is never answered', () => {
  it('keeps every window working and the password usable while the prompt stays open', async () => {
    const running = app!;
    await running.execute(
      'main',
      `window['@infra/app-config'].setConfigByKey('network.proxy.password', 'typed-while-locked'); return true;`,
    );
    // The store has reached the keyring, which now waits for its prompter.
    for (let i = 0; i < 100 && !nameOwned('org.gnome.keyring.SystemPrompter'); i++) await sleep(100);
    expect(nameOwned('org.gnome.keyring.SystemPrompter')).toBe(true);

    const synced = await within(3000, 'a configuration read', running.invoke('lyric', 'app_config_sync'));
    expect(synced.ok).toBe(true);
    expect((synced.value as Record<string, unknown>)['network.proxy.password']).toBe('typed-while-locked');

    const changed = await within(
      3000,
      'a configuration change',
      running.invoke('main', 'app_config_set', { config: { 'lyric.fontSize': 33 } }),
    );
    expect(changed).toEqual({ ok: true, value: null });
    const stored = JSON.parse(readFileSync(join(xdg.data, 'UlvoPlayer', 'app-config.json'), 'utf8'));
    expect(stored).toMatchObject({ 'lyric.fontSize': 33 });
    expect(JSON.stringify(stored)).not.toContain('typed-while-locked');
  });
});
