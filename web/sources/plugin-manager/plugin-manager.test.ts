import { beforeEach, describe, expect, it, vi } from 'vitest';
import { computeSourceHash } from './source-hash';
import { DATA, FOLDER, FakeHost, fakeDisk, script, scriptFiles, setup, startManager } from './test-support';
import { SCRIPT_MAX_BYTES } from './plugin-files';
import { onStoreNotice, type StoreNotice } from '@infra/storage';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

const KW = { platform: '甲-kw', lxSourceKey: 'kw' };
const TX = { platform: '甲-tx', lxSourceKey: 'tx' };

beforeEach(() => {
  delete window.__ulvoActiveSourceHash;
});

async function ready(s = setup()) {
  const manager = startManager(s);
  await manager.ready;
  return { s, manager };
}

describe('installing', () => {
  it('stores the script, announces a delegate per source and makes it the active source', async () => {
    const { s, manager } = await ready();
    const changes: string[][] = [];
    manager.onPluginListChanged((list) => changes.push(list.map((d) => d.platform)));

    expect(await manager.installPluginFromCode(script('甲', '1.0.0', [KW, TX]))).toEqual({ success: true });

    const plugins = manager.getAllPlugins();
    expect(plugins.map((d) => d.platform)).toEqual(['本地', '甲-kw', '甲-tx']);
    const [, kw, tx] = plugins;
    expect(kw.sourceHash).toMatch(/^[0-9a-f]{64}$/);
    expect(kw.hash).toBe(`${kw.sourceHash}:甲-kw`);
    expect(tx.sourceHash).toBe(kw.sourceHash);
    expect(kw.sourceName).toBe('甲 v1.0.0');
    expect(scriptFiles(s.disk)).toEqual([kw.path]);
    expect(kw.path).toMatch(new RegExp(`^${FOLDER}/[A-Za-z0-9_-]{21}\\.js$`));
    expect(s.config['plugin.activeSourceHash']).toBe(kw.sourceHash);
    expect(await manager.getActiveSourceHash()).toBe(kw.sourceHash);
    expect(changes.at(-1)).toEqual(['本地', '甲-kw', '甲-tx']);
    expect(JSON.parse(s.disk.files.get(`${DATA}/.plugin-cache.json`) ?? '').plugins).toHaveLength(3);
  });

  it('refuses what it cannot use and leaves no file behind', async () => {
    const { s, manager } = await ready();
    const code = script('甲', '1.0.0', [KW]);
    await manager.installPluginFromCode(code);
    const cases: [Promise<unknown>, string][] = [
      [manager.installPluginFromCode(code), 'Plugin already installed'],
      [manager.installPluginFromCode(''), 'Empty plugin code'],
      [manager.installPluginFromCode('/*! @name 空 */ nothing announced'), 'Failed to parse plugin'],
      [manager.installPlugin(''), 'Empty plugin path'],
      [manager.installPlugin('/no/such/file.js'), 'Unable to read plugin file'],
    ];
    for (const [answer, message] of cases) expect(await answer).toEqual({ success: false, message });
    expect(scriptFiles(s.disk)).toHaveLength(1);
    // Over the size cap, from a file or as text, a script is refused with the cap named.
    const huge = code + '\n//' + 'x'.repeat(SCRIPT_MAX_BYTES);
    s.disk.files.set('/home/u/huge.js', huge);
    for (const answer of [manager.installPlugin('/home/u/huge.js'), manager.installPluginFromCode(huge)])
      expect(await answer).toEqual({ success: false, message: '插件文件超过 10 MB，无法安装' });
    expect(scriptFiles(s.disk)).toHaveLength(1);
    expect(s.hosts.filter((host) => !host.terminated)).toHaveLength(1);
  });

  const FROM_A = 'https://a.example.org/';
  const serve = (s: Awaited<ReturnType<typeof ready>>['s'], address: string, code: string) =>
    s.disk.http.set(address, { statusCode: 200, body: code });

  it('replaces an older version of the same script from the same origin', async () => {
    const { s, manager } = await ready();
    serve(s, `${FROM_A}one.js`, script('甲', '1.0.0', [KW]));
    serve(s, `${FROM_A}two.js`, script('甲', '1.2.0', [KW]));
    await manager.installPlugin(`${FROM_A}one.js`);
    const [oldHost] = s.hosts;

    expect(await manager.installPlugin(`${FROM_A}two.js`)).toEqual({ success: true });

    const scripts = manager.getAllPlugins().filter((d) => d.platform !== '本地');
    expect(scripts.map((d) => d.version)).toEqual(['1.2.0']);
    expect(oldHost.terminated).toBe(true);
    expect(scriptFiles(s.disk)).toEqual([scripts[0].path]);
    expect(s.config['plugin.activeSourceHash']).toBe(scripts[0].sourceHash);
    expect(manager.getAllPluginMeta()[scripts[0].hash].installOrigin).toBe('https://a.example.org');
  });

  it('refuses an older version from the same origin unless the version check is off', async () => {
    const { s, manager } = await ready();
    serve(s, `${FROM_A}new.js`, script('甲', '2.0.0', [KW]));
    serve(s, `${FROM_A}old.js`, script('甲', '1.0.0', [KW]));
    await manager.installPlugin(`${FROM_A}new.js`);
    expect(await manager.installPlugin(`${FROM_A}old.js`)).toEqual({
      success: false,
      message: 'Existing version 2.0.0 > 1.0.0',
    });
    expect(scriptFiles(s.disk)).toHaveLength(1);

    s.config['plugin.notCheckPluginVersion'] = true;
    expect(await manager.installPlugin(`${FROM_A}old.js`)).toEqual({ success: true });
    expect(manager.getAllPlugins().map((d) => d.version)).toEqual([undefined, '1.0.0']);
  });

  it('installs a script of the same name from elsewhere beside the first, whatever its version', async () => {
    const { s, manager } = await ready();
    serve(s, `${FROM_A}s.js`, script('甲', '2.0.0', [KW]));
    serve(s, 'https://b.example.org/s.js', script('甲', '1.0.0', [KW]));
    await manager.installPlugin(`${FROM_A}s.js`);
    expect(await manager.installPlugin('https://b.example.org/s.js')).toEqual({ success: true });
    expect(await manager.installPluginFromCode(script('甲', '0.5.0', [KW]))).toEqual({ success: true });
    const meta = manager.getAllPluginMeta();
    expect(manager.getAllPlugins().map((d) => [d.version, meta[d.hash]?.installOrigin])).toEqual([
      [undefined, undefined],
      ['2.0.0', 'https://a.example.org'],
      ['1.0.0', 'https://b.example.org'],
      ['0.5.0', expect.stringMatching(/^file:[0-9a-f]{64}$/)],
    ]);
    expect(scriptFiles(s.disk)).toHaveLength(3);
  });

  it('asks before a file replaces the script of the same name installed from a file', async () => {
    const { s, manager } = await ready();
    s.disk.files.set('/home/u/a.js', script('甲', '1.0.0', [KW]));
    await manager.installPlugin('/home/u/a.js');
    const newer = script('甲', '1.1.0', [KW]);

    expect(await manager.installPluginFromCode(newer, 'b.js')).toEqual({
      success: false,
      message: 'Replace the installed script?',
      replaces: { name: '甲 v1.0.0', version: '1.0.0', newVersion: '1.1.0', installedFrom: 'a.js' },
    });
    expect(manager.getAllPlugins().map((d) => d.version)).toEqual([undefined, '1.0.0']);
    expect(scriptFiles(s.disk)).toHaveLength(1);

    expect(await manager.installPluginFromCode(newer, 'b.js', { replaceFile: true })).toEqual({
      success: true,
    });
    expect(manager.getAllPlugins().map((d) => d.version)).toEqual([undefined, '1.1.0']);
    expect(scriptFiles(s.disk)).toHaveLength(1);
    expect(s.hosts.filter((host) => !host.terminated)).toHaveLength(1);

    for (const version of ['1.1.0', '0.9.0']) {
      expect(await manager.installPluginFromCode(`${script('甲', version, [KW])}\n// ${version}`)).toEqual({
        success: false,
        message: `Existing version 1.1.0 >= ${version}`,
      });
    }
    expect(scriptFiles(s.disk)).toHaveLength(1);
  });

  it('records what each script was installed from and when, to tell same-named scripts apart', async () => {
    const { s, manager } = await ready();
    serve(s, `${FROM_A}s.js`, script('甲', '1.0.0', [KW]));
    s.disk.files.set('/home/u/下载/my音源.js', script('乙', '1.0.1', [KW]));
    const before = Date.now();
    await manager.installPlugin(`${FROM_A}s.js`);
    await manager.installPlugin('/home/u/下载/my音源.js');
    await manager.installPluginFromCode(script('丙', '1.0.2', [KW]), 'C:\\fakepath\\dropped.js');
    await manager.installPluginFromCode(script('丁', '1.0.3', [KW]));
    const meta = manager.getAllPluginMeta();
    const scripts = manager.getAllPlugins().filter((d) => d.platform !== '本地');
    expect(scripts.map((d) => meta[d.hash]?.installedFrom)).toEqual([
      `${FROM_A}s.js`,
      'my音源.js',
      'dropped.js',
      undefined,
    ]);
    for (const d of scripts) expect(meta[d.hash]?.installedAt).toBeGreaterThanOrEqual(before);
  });

  it('keeps a script installed before origins were recorded, with its settings', async () => {
    const s = setup();
    const code = script('甲', '1.0.0', [KW]);
    s.disk.files.set(`${FOLDER}/oldinstall.js`, code);
    const hash = `${await computeSourceHash(code)}:甲-kw`;
    s.disk.files.set(`${DATA}/.plugin-meta.json`, JSON.stringify({ [hash]: { order: 3, enabled: false } }));
    const { manager } = await ready(s);
    serve(s, `${FROM_A}s.js`, script('甲', '9.0.0', [KW]));

    expect(await manager.installPlugin(`${FROM_A}s.js`)).toEqual({ success: true });
    expect(manager.getAllPlugins().map((d) => d.version)).toEqual([undefined, '1.0.0', '9.0.0']);
    expect(manager.getAllPluginMeta()[hash]).toEqual({ order: 3, enabled: false });
  });

  it('keeps scripts of another name beside each other', async () => {
    const { manager } = await ready();
    await manager.installPluginFromCode(script('甲', '1.0.0', [KW]));
    await manager.installPluginFromCode(script('乙', '1.0.0', [{ platform: '乙-kw', lxSourceKey: 'kw' }]));
    expect(manager.getAllPlugins().map((d) => d.platform)).toEqual(['本地', '甲-kw', '乙-kw']);
  });

  it.each([
    ['http://example.org/s.js', false],
    ['ftp://127.0.0.1/s.js', false],
    ['http://user:pw@127.0.0.1/s.js', false],
    ['http://127.0.0.1:8080/s.js', true],
    ['http://localhost/s.js', true],
    ['https://example.org/s.js', true],
  ])('installs from %s only over https or to this machine: %s', async (address, fetched) => {
    const { s, manager } = await ready();
    s.disk.http.set(address, { statusCode: 200, body: script('甲', '1.0.0', [KW]) });
    const answer = await manager.installPlugin(address);
    const requested = s.disk.calls.some((call) => call.command === 'http_request');
    expect(requested).toBe(fetched);
    if (fetched) {
      expect(answer).toEqual({ success: true });
      const url = s.disk.calls.find((call) => call.command === 'http_request')?.args.url as string;
      expect(new URL(url).searchParams.get('_t')).toMatch(/^\d+$/);
    } else {
      expect(answer.success).toBe(false);
    }
  });

  it('reports a download that fails with its status', async () => {
    const { s, manager } = await ready();
    s.disk.http.set('https://example.org/s.js', { statusCode: 404, body: 'gone' });
    expect(await manager.installPlugin('https://example.org/s.js')).toEqual({
      success: false,
      message: 'HTTP 404',
    });
  });
});

describe('uninstalling', () => {
  it('hands the active source to the first remaining script, then to none', async () => {
    const { s, manager } = await ready();
    await manager.installPluginFromCode(script('甲', '1', [KW]));
    await manager.installPluginFromCode(script('乙', '1', [{ platform: '乙-kw' }]));
    const [, first, second] = manager.getAllPlugins();
    await manager.setPluginMeta(second.hash, { enabled: false });

    expect(await manager.uninstallPlugin(second.sourceHash)).toEqual({ success: true });
    expect(s.config['plugin.activeSourceHash']).toBe(first.sourceHash);
    expect(manager.getAllPluginMeta()[second.hash]).toBeUndefined();

    expect(await manager.uninstallPlugin(first.hash)).toEqual({ success: true });
    expect(s.config['plugin.activeSourceHash']).toBe('');
    expect(scriptFiles(s.disk)).toEqual([]);
    expect(await manager.uninstallPlugin('本地')).toEqual({
      success: false,
      message: 'Cannot uninstall builtin plugin',
    });
    expect(await manager.uninstallPlugin('gone')).toEqual({ success: false, message: 'Plugin not found' });
  });
});

describe('a data folder the disk refuses to change', () => {
  it('says why a script cannot be installed, and keeps a script whose file cannot be removed', async () => {
    const disk = fakeDisk();
    const plain = disk.invoke;
    let refuse = false;
    disk.invoke = (async (command: string, args: Record<string, unknown> = {}) => {
      if (refuse && (command === 'fs_write_file' || command === 'fs_remove'))
        throw '磁盘为只读：Read-only file system';
      return plain(command, args);
    }) as typeof plain;
    const { s, manager } = await ready(setup({ disk }));
    await manager.installPluginFromCode(script('甲', '1', [KW]));
    const [, installed] = manager.getAllPlugins();
    refuse = true;

    expect(await manager.installPluginFromCode(script('乙', '1', [TX]))).toEqual({
      success: false,
      message: '音源文件无法保存：磁盘为只读',
    });
    expect(await manager.uninstallPlugin(installed.sourceHash)).toEqual({
      success: false,
      message: '音源文件无法删除，音源仍在：磁盘为只读',
    });
    expect(manager.getAllPlugins().map((d) => d.platform)).toEqual(['本地', '甲-kw']);
    expect(scriptFiles(s.disk)).toEqual([installed.path]);
  });
});

describe('starting again', () => {
  it('loads the same scripts under the same hashes, once each, with orders and the stored active source', async () => {
    const first = setup();
    const { manager } = await ready(first);
    await manager.installPluginFromCode(script('甲', '1', [KW]));
    await manager.installPluginFromCode(script('乙', '1', [{ platform: '乙-kw' }]));
    const before = manager.getAllPlugins().map((d) => d.hash);
    await manager.setActiveSourceHash(manager.getAllPlugins()[1].sourceHash);
    // A copy of a stored script under another name loads once.
    const [copied] = scriptFiles(first.disk);
    first.disk.files.set(`${FOLDER}/copy.JS`, first.disk.files.get(copied) ?? '');
    delete window.__ulvoActiveSourceHash;

    const again = setup({ disk: first.disk, config: first.config });
    const { manager: restarted } = await ready(again);

    expect(
      restarted
        .getAllPlugins()
        .map((d) => d.hash)
        .sort(),
    ).toEqual([...before].sort());
    expect(await restarted.getActiveSourceHash()).toBe(manager.getAllPlugins()[1].sourceHash);
    const orders = Object.values(restarted.getAllPluginMeta()).map((meta) => meta.order);
    expect(new Set(orders).size).toBe(3);
    expect(JSON.parse(first.disk.files.get(`${DATA}/.plugin-meta.json`) ?? '{}')['本地'].order).toBe(0);
  });

  it('starts the stored scripts side by side, at most four at once, and lists them in folder order', async () => {
    const names = ['a', 'b', 'c', 'd', 'e'];
    const files = Object.fromEntries(
      names.map((name) => [`${FOLDER}/${name}.js`, script(name, '1', [{ platform: `${name}-kw` }])]),
    );
    files[`${FOLDER}/copy.js`] = files[`${FOLDER}/a.js`];
    files[`${FOLDER}/broken.js`] = script('broken', '1', [{ platform: 'broken-kw' }]);
    const releases: Array<() => void> = [];
    let running = 0;
    let mostRunning = 0;
    const s = setup({
      disk: fakeDisk(files),
      createHost: (hooks) => {
        const host = new FakeHost(hooks, {});
        const initialize = host.initialize.bind(host);
        host.initialize = async (code) => {
          running += 1;
          mostRunning = Math.max(mostRunning, running);
          // The first script listed is the last to finish.
          await new Promise<void>((resolve) => releases.push(resolve));
          running -= 1;
          if (code.includes('@name broken')) throw new Error('worker failed');
          return initialize(code);
        };
        return host;
      },
    });
    const manager = startManager(s);
    await vi.waitFor(() => expect(releases).toHaveLength(4), LOAD_WAIT);
    let done = false;
    void manager.ready.then(() => (done = true));
    // Each batch finishes last-started first, so registration cannot simply follow completion.
    while (!done) {
      releases
        .splice(0)
        .reverse()
        .forEach((release) => release());
      await new Promise((resolve) => setTimeout(resolve, 0));
    }

    expect(mostRunning).toBe(4);
    expect(manager.getAllPlugins().map((d) => d.platform)).toEqual([
      '本地',
      'a-kw',
      'b-kw',
      'c-kw',
      'd-kw',
      'e-kw',
    ]);
  });

  it('lets every other script join and serve while one never answers', async () => {
    const files = {
      [`${FOLDER}/a-hung.js`]: script('hung', '1', [{ platform: 'hung-kw' }]),
      [`${FOLDER}/b-late.js`]: script('late', '1', [{ platform: 'late-kw', lxSourceKey: 'kg' }]),
      [`${FOLDER}/c-good.js`]: script('good', '1', [{ platform: 'good-kw', supportedMethod: ['search'] }]),
    };
    let releaseLate = () => {};
    const s = setup({
      disk: fakeDisk(files),
      methods: { search: (platform) => ({ data: [{ id: 1, title: platform }] }) },
      createHost: (hooks) => {
        const host = new FakeHost(hooks, s.methods);
        const initialize = host.initialize.bind(host);
        host.initialize = (code) => {
          if (code.includes('@name hung')) return new Promise(() => {});
          if (!code.includes('@name late')) return initialize(code);
          return new Promise((resolve) => (releaseLate = () => resolve(initialize(code))));
        };
        return host;
      },
    });
    const manager = startManager(s);
    const lists: string[][] = [];
    manager.onPluginListChanged((list) => lists.push(list.map((d) => d.platform)));
    let settled = false;
    void manager.ready.then(() => (settled = true));

    await manager.opened;
    const found = await manager.callPluginMethod({ platform: 'good-kw', method: 'search', args: ['x', 1] });
    expect(found).toMatchObject({ data: [{ id: '1', platform: 'good-kw' }] });
    // A call for a source that is still starting waits for it rather than failing.
    const late = manager.callPluginMethod({ platform: 'kg', method: 'search', args: ['x', 1] });
    releaseLate();
    expect(await late).toEqual({ isEnd: true, data: [] });
    expect(lists.at(-1)).toEqual(['本地', 'late-kw', 'good-kw']);
    expect(settled).toBe(false);
  });

  it('keeps the usable entries of a meta file and drops the others', async () => {
    const disk = fakeDisk({ [`${DATA}/.plugin-meta.json`]: '{"a":{"enabled":false},"b":3,"c":null}' });
    const { manager } = await ready(setup({ disk }));
    expect(Object.keys(manager.getAllPluginMeta()).sort()).toEqual(['a', '本地']);
  });

  it.each([
    ['cut short', '{"broken', undefined],
    ['a list', '[{"order":1}]', undefined],
    ['2 GB long', '{}', 2 * 1024 * 1024 * 1024],
  ])('moves a meta file %s aside instead of writing over it, and says where', async (_name, text, size) => {
    const meta = `${DATA}/.plugin-meta.json`;
    const disk = fakeDisk({ [meta]: text });
    if (size) disk.sizes.set(meta, size);
    const notices: StoreNotice[] = [];
    const stop = onStoreNotice((notice) => notices.push(notice));
    const { manager } = await ready(setup({ disk }));
    stop();
    const aside = [...disk.files.keys()].find((path) => path.includes('.plugin-meta.json.corrupt-'));
    expect(aside && disk.files.get(aside)).toBe(text);
    expect(manager.getAllPluginMeta()['本地']).toEqual({ order: 0 });
    expect(notices).toEqual([{ kind: 'reset', label: '插件信息', path: meta, keptAt: aside }]);
  });

  it('tells once that the source settings cannot be saved, and saves them with a later change', async () => {
    const meta = `${DATA}/.plugin-meta.json`;
    const disk = fakeDisk();
    const plain = disk.invoke;
    let refuse = true;
    disk.invoke = (async (command: string, args: Record<string, unknown> = {}) => {
      if (refuse && command === 'fs_write_file' && args.path === meta)
        throw '磁盘为只读：Read-only file system';
      return plain(command, args);
    }) as typeof plain;
    const notices: StoreNotice[] = [];
    const stop = onStoreNotice((notice) => notices.push(notice));
    const { manager } = await ready(setup({ disk }));
    await manager.setPluginMeta('本地', { order: 4 });
    await manager.setPluginMeta('本地', { order: 5 });
    refuse = false;
    await manager.setPluginMeta('本地', { order: 6 });
    stop();
    expect(notices).toEqual([
      { kind: 'save-failed', label: '插件信息', path: meta, reason: '磁盘为只读：Read-only file system' },
    ]);
    expect(JSON.parse(disk.files.get(meta) ?? '{}')['本地'].order).toBe(6);
  });

  it('migrates scripts of the old folder and drops duplicates and empty files', async () => {
    const code = script('甲', '1', [KW]);
    const disk = fakeDisk({
      [`${DATA}/plugins/a.js`]: code,
      [`${DATA}/plugins/b.js`]: code,
      [`${DATA}/plugins/empty.js`]: '',
      [`${DATA}/plugins/notes.txt`]: 'kept',
    });
    const { manager } = await ready(setup({ disk }));
    expect([...disk.files.keys()].filter((path) => path.startsWith(`${DATA}/plugins/`))).toEqual([
      `${DATA}/plugins/notes.txt`,
    ]);
    expect(manager.getAllPlugins().map((d) => d.platform)).toEqual(['本地', '甲-kw']);
  });

  it('registers nothing, not even the local source, without a data folder', async () => {
    const { manager } = await ready(setup({ userData: '' }));
    expect(manager.getAllPlugins()).toEqual([]);
  });
});

describe('updating', () => {
  const SRC = 'https://example.org/jia.js';
  const withSrc = (version: string) => script('甲', version, [{ ...KW, srcUrl: SRC }]);

  it('swaps in the newer text, carrying the meta over and keeping the script active', async () => {
    const { s, manager } = await ready();
    await manager.installPluginFromCode(withSrc('1.0.0'));
    const [, old] = manager.getAllPlugins();
    await manager.setPluginMeta(old.hash, { enabled: false, order: 7 });
    s.disk.http.set(SRC, { statusCode: 200, body: withSrc('1.1.0') });

    expect(await manager.updatePlugin(old.hash)).toEqual({ success: true });

    const [, updated] = manager.getAllPlugins();
    expect(updated.version).toBe('1.1.0');
    expect(manager.getAllPluginMeta()[updated.hash]).toEqual({
      enabled: false,
      order: 7,
      installOrigin: expect.stringMatching(/^file:/),
      installedAt: expect.any(Number),
    });
    expect(manager.getAllPluginMeta()[old.hash]).toBeUndefined();
    expect(await manager.getActiveSourceHash()).toBe(updated.sourceHash);
    expect(scriptFiles(s.disk)).toEqual([updated.path]);
  });

  it.each([
    ['same text', (v: string) => withSrc(v), '1.0.0', 'No update available'],
    ['not newer', (v: string) => withSrc(v) + '// changed', '1.0.0', 'Current 1.0.0 >= new 1.0.0'],
    ['nothing announced', () => '/*! @name 甲 */', '', 'Failed to parse new plugin version'],
    [
      'another script is served',
      () => script('乙', '9.0.0', [{ ...KW, srcUrl: SRC }]),
      '',
      '更新地址提供的是另一个音源「乙」，不是已安装的「甲」；更新不能改变音源的名称，已拒绝更新',
    ],
  ])('refuses an update when %s', async (_name, body, version, message) => {
    const { s, manager } = await ready();
    await manager.installPluginFromCode(withSrc('1.0.0'));
    const [, old] = manager.getAllPlugins();
    s.disk.http.set(SRC, { statusCode: 200, body: body(version) });
    expect(await manager.updatePlugin(old.hash)).toEqual({ success: false, message });
    expect(scriptFiles(s.disk)).toEqual([old.path]);
    expect(s.hosts.filter((host) => !host.terminated)).toHaveLength(1);
  });

  // The host's refusal comes as its bare code; the user reads the reason.
  it.each([
    [
      'private-address',
      '脚本地址指向本机或局域网，已被拦截；信任此音源时可在插件管理中打开「允许音源访问本机与局域网」',
    ],
    ['response-too-large', '脚本地址返回的内容超过 4 MB，不是可用的音源脚本'],
    ['network', '网络连接失败，无法下载脚本'],
  ])(
    'holds the update address to what scripts may reach, and says why the host refused (%s)',
    async (code, message) => {
      const { s, manager } = await ready();
      await manager.installPluginFromCode(withSrc('1.0.0'));
      const [, old] = manager.getAllPlugins();
      s.disk.http.set(SRC, { statusCode: 0, refusal: code });
      expect(await manager.updatePlugin(old.hash)).toEqual({ success: false, message });
      const asked = s.disk.calls.filter((call) => call.command === 'http_request');
      expect(asked.map((call) => call.args.scriptRequest)).toEqual([true]);
      expect(scriptFiles(s.disk)).toEqual([old.path]);
    },
  );

  it('updates unattended by the same rules as the card: the host holds the address, another script is refused', async () => {
    const { s, manager } = await ready();
    s.disk.http.set('https://example.org/install.js', { statusCode: 200, body: withSrc('1.0.0') });
    await manager.installPlugin('https://example.org/install.js');
    s.disk.http.set(SRC, { statusCode: 200, body: script('乙', '9.0.0', [{ ...KW, srcUrl: SRC }]) });

    expect(await manager.updateAllPlugins()).toEqual({ updated: 0, failed: 1 });
    expect(manager.getAllPlugins().map((d) => d.sourceName)).toEqual([undefined, '甲 v1.0.0']);
    const asked = s.disk.calls.filter((call) => call.command === 'http_request');
    // The user typed the install address; the update address is the script's.
    expect(asked.map((call) => call.args.scriptRequest)).toEqual([undefined, true]);
  });

  it('updates unattended only from the origin the script came from', async () => {
    const { s, manager } = await ready();
    const elsewhere = 'https://mirror.example.net/jia.js';
    s.disk.http.set('https://example.org/install.js', { statusCode: 200, body: withSrc('1.0.0') });
    await manager.installPlugin('https://example.org/install.js');
    await manager.installPluginFromCode(script('乙', '1.0.0', [{ platform: '乙-kw', srcUrl: elsewhere }]));
    s.disk.http.set(SRC, { statusCode: 200, body: withSrc('1.1.0') });
    s.disk.http.set(elsewhere, { statusCode: 200, body: script('乙', '1.1.0', [{ platform: '乙-kw' }]) });

    expect(await manager.updateAllPlugins()).toEqual({ updated: 1, failed: 0 });
    expect(manager.getAllPlugins().map((d) => `${d.platform} ${d.version ?? ''}`)).toEqual([
      '本地 ',
      '乙-kw 1.0.0',
      '甲-kw 1.1.0',
    ]);
    const fetched = s.disk.calls
      .filter((call) => call.command === 'http_request')
      .map((call) => new URL(call.args.url as string).host);
    expect(fetched).not.toContain('mirror.example.net');
  });
});

describe('calling a method', () => {
  it('normalises what a source returns and answers defaults for what it lacks', async () => {
    const s = setup({
      methods: {
        search: () => ({ data: [{ id: 7, title: 'a', $private: 1, platform: 'other' }, null], isEnd: false }),
      },
    });
    const { manager } = await ready(s);
    await manager.installPluginFromCode(
      script('甲', '1', [{ ...KW, supportedMethod: ['getMediaSource', 'search'] }]),
    );
    const [, kw] = manager.getAllPlugins();

    expect(
      await manager.callPluginMethod({ hash: kw.hash, method: 'search', args: ['q', 1, 'music'] }),
    ).toEqual({
      isEnd: false,
      data: [{ id: '7', title: 'a', platform: '甲-kw' }],
    });
    expect(await manager.callPluginMethod({ platform: 'kw', method: 'getTopLists', args: [] })).toEqual([]);
    expect(await manager.callPluginMethod({ hash: kw.hash, method: 'getLyric', args: [{}] })).toBeNull();
    await expect(manager.callPluginMethod({ platform: 'nowhere', method: 'search' })).rejects.toMatchObject({
      failure: { code: 'plugin-not-found' },
    });
    await expect(manager.callPluginMethod({ hash: kw.hash, method: 'mystery' })).rejects.toThrow(
      '[PluginManager] Method mystery not implemented by 甲-kw',
    );
  });

  it("falls back to the item's own address for a source without getMediaSource", async () => {
    const { manager } = await ready(setup({ local: { platform: '本地', _path: '' } }));
    const item = { url: 'https://a/own.mp3', qualities: { high: { url: 'https://a/high.flac' } } };
    const call = (quality: string) =>
      manager.callPluginMethod({ hash: '本地', method: 'getMediaSource', args: [item, quality] });
    expect(await call('high')).toEqual({ url: 'https://a/high.flac', quality: 'high' });
    expect(await call('low')).toEqual({ url: 'https://a/own.mp3', quality: 'low' });
  });

  it('strips private keys before a source sees the item', async () => {
    const seen: unknown[] = [];
    const s = setup({
      methods: { getMediaSource: (_p, args) => (seen.push(args[0]), { url: 'https://x/1.mp3' }) },
    });
    const { manager } = await ready(s);
    await manager.installPluginFromCode(script('甲', '1', [KW]));
    const [, kw] = manager.getAllPlugins();
    const result = await manager.callPluginMethod({
      hash: kw.hash,
      method: 'getMediaSource',
      args: [{ id: '1', $slim: true }, 'standard'],
    });
    expect(seen).toEqual([{ id: '1' }]);
    expect(result).toMatchObject({ url: 'https://x/1.mp3', quality: 'standard' });
  });
});

describe('update notices', () => {
  it('delivers a notice announced before anyone listened, once', async () => {
    const { s, manager } = await ready();
    await manager.installPluginFromCode(script('甲', '1', [KW, TX]));
    s.hosts[0].notice = { log: '修复了播放' };
    const alerts: unknown[] = [];
    manager.onPluginUpdateAlert((alert) => alerts.push(alert));
    s.hosts[0].hooks.onUpdateAlert?.();
    expect(alerts).toEqual([{ sourceName: '甲 v1', log: '修复了播放' }]);
  });
});

describe('update notices across starts', () => {
  it('shows a script notice once per version, not at every start', async () => {
    const disk = fakeDisk();
    const alertsOfRun = async (code: string) => {
      const s = setup({ disk });
      if (![...disk.files.values()].includes(code)) disk.files.set(`${FOLDER}/${code.length}.js`, code);
      const { manager } = await ready(s);
      for (const host of s.hosts) host.notice = { log: '有新版本' };
      const alerts: unknown[] = [];
      manager.onPluginUpdateAlert((alert) => alerts.push(alert));
      return alerts.length;
    };
    const v1 = script('甲', '1.0.0', [KW]);
    expect(await alertsOfRun(v1)).toBe(1);
    expect(await alertsOfRun(v1)).toBe(0);
    // The update moves the meta to the new text, as updatePlugin does.
    const v2 = script('甲', '1.1.0', [KW]);
    const meta = JSON.parse(disk.files.get(`${DATA}/.plugin-meta.json`) ?? '{}') as Record<string, unknown>;
    const [[oldHash, seen]] = Object.entries(meta);
    disk.files.set(
      `${DATA}/.plugin-meta.json`,
      JSON.stringify({ [`${await computeSourceHash(v2)}:甲-kw`]: seen, [oldHash]: undefined }),
    );
    for (const path of scriptFiles(disk)) disk.files.delete(path);
    expect(await alertsOfRun(v2)).toBe(1);
    expect(await alertsOfRun(v2)).toBe(0);
  });
});

describe('sources a script may not announce', () => {
  it("drops delegates on the app's own platforms", async () => {
    const { manager } = await ready();
    const own = ['本地', 'radio-browser', 'radio-domestic'].map((platform) => ({ platform }));
    expect(await manager.installPluginFromCode(script('甲', '1', own))).toEqual({
      success: false,
      message: 'Failed to parse plugin',
    });
    expect(await manager.installPluginFromCode(script('乙', '1', [...own, KW]))).toEqual({ success: true });
    expect(manager.getAllPlugins().map((d) => [d.platform, d.hash])).toEqual([
      ['本地', '本地'],
      ['甲-kw', expect.stringMatching(/:甲-kw$/)],
    ]);
  });
});

describe('a script its worker host switched off', () => {
  it('is disabled with its reason, stops being active, and runs again when the user enables it', async () => {
    const { s, manager } = await ready();
    await manager.installPluginFromCode(script('甲', '1', [KW, TX]));
    const [, kw, tx] = manager.getAllPlugins();
    const lists: number[] = [];
    manager.onPluginListChanged((list) => lists.push(list.length));

    s.hosts[0].switchOff();
    await vi.waitFor(() => expect(lists).toHaveLength(1));
    const meta = manager.getAllPluginMeta();
    expect([meta[kw.hash], meta[tx.hash]]).toEqual([
      expect.objectContaining({ enabled: false, disabledReason: 'unresponsive' }),
      expect.objectContaining({ enabled: false, disabledReason: 'unresponsive' }),
    ]);
    expect(await manager.getActiveSourceHash()).toBe('');
    expect(JSON.parse(s.disk.files.get(`${DATA}/.plugin-meta.json`) ?? '{}')[kw.hash].disabledReason).toBe(
      'unresponsive',
    );

    await manager.batchSetPluginMeta([
      { hash: kw.hash, meta: { enabled: true } },
      { hash: tx.hash, meta: { enabled: true } },
    ]);
    expect(s.hosts[0].isSwitchedOff).toBe(false);
    expect(manager.getAllPluginMeta()[kw.hash]).not.toHaveProperty('disabledReason');
  });
});
