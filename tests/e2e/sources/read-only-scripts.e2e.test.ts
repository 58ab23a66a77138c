import { chmodSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  binary,
  closeServer,
  listenLocally,
  makeXdgDirs,
  startApp,
  waitFor,
  type RunningApp,
} from '../harness';

// Source scripts on a data folder that turned read-only: installing one from an address says why
// it cannot be, in the user's words, and an uninstall that the disk refuses says so and leaves the
// script where it is (it would be back at the next start otherwise).
//
// The data folder is a tmpfs mounted in a mount namespace of the app's own (the test runs as root,
// as CI does); the test reaches it through the app's /proc entry and remounts it with nsenter.

const script = (name: string) => `/*!
 * @name ${name}
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));
send(EVENT_NAMES.inited, { sources: { kw: { name: '${name}', type: 'music', actions: ['musicUrl'] } } });`;

const asRoot = process.getuid?.() === 0;

describe.skipIf(!asRoot)('source scripts on a data folder that turned read-only', () => {
  let app: RunningApp;
  let server: Server;
  let base = '';
  let wrappers = '';
  let data = '';

  const query = <T>(body: string) => app.execute<T>('main', body);
  const toasts = () =>
    query<string[]>(`return [...document.querySelectorAll('.toast')].map((el) => el.textContent.trim())`);
  const toastContaining = (text: string) =>
    waitFor(`a toast with ${text}`, async () => (await toasts()).find((each) => each.includes(text)));
  const scriptFiles = () =>
    readdirSync(`/proc/${app.pid()}/root${join(data, 'ulvo-player-plugins')}`).filter((name) =>
      name.endsWith('.js'),
    );

  beforeAll(async () => {
    server = createServer((_request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(script('地址音源'));
    });
    base = await listenLocally(server);
    wrappers = mkdtempSync(join(tmpdir(), 'ulvo-e2e-wrap-'));
    const program = join(wrappers, 'private-data-mount');
    writeFileSync(
      program,
      `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=4m,mode=0700 tmpfs "$ULVO_E2E_MOUNT" && exec "$0" "$@"' ${binary} "$@"\n`,
    );
    chmodSync(program, 0o755);
    const xdg = makeXdgDirs();
    data = join(xdg.data, 'UlvoPlayer');
    mkdirSync(data, { recursive: true });
    app = await startApp({ xdg, binary: program, env: { ULVO_E2E_MOUNT: data } });
    await app.waitReady('main');
    expect(await app.allowScriptsOnThisMachine()).toBeNull();
    expect(await app.installScript(script('已装音源'))).toEqual({ success: true });
    await query(`location.hash = '#/plugin-manager'; return true;`);
    await waitFor('the card of the installed script', () =>
      query<boolean>(`return !!document.querySelector('.source-card') || null`),
    );
    execFileSync('nsenter', ['-t', String(app.pid()), '-m', 'mount', '-o', 'remount,ro', data]);
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    await closeServer(server);
    if (wrappers) rmSync(wrappers, { recursive: true, force: true });
  });

  it('says in Chinese why a script from an address cannot be installed', async () => {
    await app.click('main', '[data-action="install"]');
    await waitFor('the install dialog', () =>
      query<boolean>(`return !!document.querySelector('.plugin-install [data-field="address"]') || null`),
    );
    await app.type('main', '.plugin-install [data-field="address"]', `${base}/source.js`);
    await app.click('main', '.plugin-install__row button');
    const text = await toastContaining('安装失败');
    expect(text).toContain('音源文件无法保存');
    expect(text).toContain('磁盘为只读');
    expect(text).not.toMatch(/Unknown error|Read-only/);
    await app.click('main', '.plugin-install .modal__close');
    expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
  });

  it('says that an uninstall did not last and keeps the script', async () => {
    await app.click('main', '.source-card [data-action="uninstall"]');
    await waitFor('the confirmation', () =>
      query<boolean>(`return !!document.querySelector('.confirm-modal') || null`),
    );
    await app.click('main', '.confirm-modal .btn--danger');
    const text = await toastContaining('音源文件无法删除');
    expect(text).toContain('磁盘为只读');
    expect((await toasts()).some((each) => each.includes('已成功卸载音源'))).toBe(false);
    expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
    expect(scriptFiles()).toHaveLength(1);
  });
});
