import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LxWorkerRuntime, builtinAdapters } from '../worker';
import { LxWorkerHost, type WorkerChannel } from '../worker-host';
import { setup, startManager } from './test-support';

// Real script workers (their core, in process) behind the manager, with a fixture adapter that
// searches the "kw" catalogue the way the built-in ones do.
function coreChannel(): WorkerChannel {
  let listener: (data: unknown) => void = () => undefined;
  const runtime = new LxWorkerRuntime((message) => {
    const copy = structuredClone(message);
    queueMicrotask(() => listener(copy));
  });
  return {
    post: (message) => {
      const copy = structuredClone(message);
      queueMicrotask(() => runtime.handle(copy));
    },
    onMessage: (next) => void (listener = next),
    onError: () => undefined,
    terminate: () => undefined,
  };
}

const CATALOGUE = [
  { id: 11, songmid: 11, title: '海阔天空 (Live)', artist: 'Beyond', duration: 330 },
  { id: 12, songmid: 12, title: '海阔天空', artist: 'Beyond', duration: 326, $internal: 'x' },
];

function script(name: string, key: string): string {
  return `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { on, send } = globalThis.lx;
on('request', ({ info }) => Promise.resolve('https://cdn.example.org/${key}/' + info.musicInfo.songmid + '?q=' + info.type));
send('inited', { sources: { ${key}: { name: '${name}', type: 'music', actions: ['musicUrl'] } } });`;
}

const builtIn = builtinAdapters.kw;

beforeAll(() => {
  builtinAdapters.kw = { search: { music: () => ({ isEnd: true, data: structuredClone(CATALOGUE) }) } };
});

afterAll(() => {
  if (builtIn) builtinAdapters.kw = builtIn;
  else delete builtinAdapters.kw;
});

async function managerWithSetup() {
  const s = setup({
    createHost: (hooks) =>
      new LxWorkerHost(hooks, {
        channel: coreChannel,
        bridge: { available: () => true, invoke: () => Promise.reject(new Error('offline')) },
      }),
  });
  const plugins = startManager(s);
  await plugins.ready;
  return { plugins, s };
}

async function manager() {
  return (await managerWithSetup()).plugins;
}

describe('sources behind real workers', () => {
  it('refuses a script that throws while it loads with its own error, logged under its name', async () => {
    const { plugins, s } = await managerWithSetup();
    const broken = `/*!\n * @name 坏音源\n * @version 2.2.1\n */\nfunction read() { return settings.key; }\nread();`;
    expect(await plugins.installPluginFromCode(broken)).toEqual({
      success: false,
      message: expect.stringMatching(/^音源脚本出错：ReferenceError: settings is not defined/),
    });
    const lines = s.logs.filter((line) => line.includes('[lx-plugin]'));
    expect(lines.length).toBeGreaterThan(0);
    for (const line of lines) expect(line).toContain('"name":"坏音源"');
  });

  it("searches a script's catalogue through its adapter and resolves what it found", async () => {
    const plugins = await manager();
    expect(await plugins.installPluginFromCode(script('甲', 'kw'))).toEqual({ success: true });
    const [, kw] = plugins.getAllPlugins();
    expect(kw).toMatchObject({ platform: '甲-kw', supportedSearchType: ['music'] });

    const found = (await plugins.callPluginMethod({
      platform: 'kw',
      method: 'search',
      args: ['海阔天空', 1, 'music'],
    })) as {
      data: Record<string, unknown>[];
    };
    expect(found.data[1]).toEqual({
      id: '12',
      songmid: 12,
      title: '海阔天空',
      artist: 'Beyond',
      duration: 326,
      platform: '甲-kw',
    });

    const source = await plugins.getMediaSource({ hash: kw.hash, musicItem: found.data[1], quality: 'high' });
    expect(source).toMatchObject({
      url: 'https://cdn.example.org/kw/12?q=flac',
      quality: 'high',
      resolvedPluginHash: kw.hash,
    });
  });

  it('plays a track of another catalogue through the redirect target, matched by title, artist and length', async () => {
    const plugins = await manager();
    await plugins.installPluginFromCode(script('甲', 'kw'));
    await plugins.installPluginFromCode(script('乙', 'tx'));
    const [, kw, tx] = plugins.getAllPlugins();
    await plugins.setPluginMeta(tx.hash, { sourceRedirectPlatform: kw.platform });

    const track = {
      platform: tx.platform,
      id: 'abc',
      songmid: 'abc',
      title: '海阔天空',
      artist: 'Beyond',
      duration: 326,
    };
    const source = await plugins.getMediaSource({ hash: tx.hash, musicItem: track, quality: 'standard' });
    expect(source).toMatchObject({
      url: 'https://cdn.example.org/kw/12?q=320k',
      resolvedPluginHash: kw.hash,
      sourcePlatform: '甲-kw',
      sourceMusic: { id: '12', platform: '甲-kw' },
    });
  });
});
