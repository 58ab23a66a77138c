import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeTone,
  serveBytes,
  sleep,
  startApp,
  waitFor,
} from '../harness';

// The source manager page driven as a user drives it: a script installed from a file chosen in the
// real file dialog, switched off and on, checked against a song server on this machine, its
// description read, updated from the address its header names, replaced by a newer file of the
// same name after the user agrees, and uninstalled.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let scriptFile: string;
let song: Buffer;
let updateFetches = 0;

function script(version = 'v2.1.0'): string {
  return `/*!
 * @name 本机音源
 * @description 说明 <script>window.__hit = 1</script><img src="https://x/a.png" onerror="window.__hit = 2"> [链接](javascript:window.__hit=3) [主页](https://example.org/home)
 * @version ${version}
 * @author 测试者
 * @update_url ${base}/update.js
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}/song.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '本机音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;
}

const query = <T>(script: string, ...args: unknown[]) => app.execute<T>('main', script, ...args);

const toasts = () =>
  query<string[]>(`return [...document.querySelectorAll('.toast')].map((el) => el.textContent.trim())`);

async function toastContaining(text: string): Promise<string> {
  return waitFor(`a toast with ${text}`, async () => (await toasts()).find((t) => t.includes(text)));
}

const card = () =>
  query<{ name: string; version: string; checked: string; badges: string[]; states: string[] } | null>(
    `const card = document.querySelector('.source-card');
     if (!card) return null;
     return {
       name: card.querySelector('.source-card__name').textContent,
       version: card.querySelector('.source-card__version')?.textContent ?? '',
       checked: card.querySelector('[role="switch"]').getAttribute('aria-checked'),
       badges: [...card.querySelectorAll('.source-card__platform')].map((b) => b.title),
       states: [...card.querySelectorAll('.source-card__platform')].map((b) => b.dataset.checkState),
     };`,
  );

const storedMeta = () =>
  JSON.parse(readFileSync(join(app.xdg.data, 'UlvoPlayer', '.plugin-meta.json'), 'utf8')) as Record<
    string,
    { enabled?: boolean }
  >;

// Waits for the native chooser by its title, then types the file's path into it as a user would.
async function answerFileDialog(title: string, path: string): Promise<void> {
  const id = await waitFor('the file dialog', async () => {
    try {
      return execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n')[0];
    } catch {
      return null;
    }
  });
  await sleep(500); // the chooser fills its list after it maps
  execFileSync('xdotool', ['windowactivate', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  execFileSync('xdotool', ['type', '--clearmodifiers', '--delay', '15', path]);
  await sleep(300);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-source-page-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 4));
  server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    if (path === '/song.mp3') return serveBytes(request, response, song);
    if (path === '/hello.js')
      return response.writeHead(200, { 'Content-Type': 'text/plain' }).end('hello world');
    if (path === '/update.js') {
      updateFetches++;
      return response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(script('v2.2.0'));
    }
    response.writeHead(404).end();
  });
  base = await listenLocally(server);
  scriptFile = join(folder, 'local-source.js');
  writeFileSync(scriptFile, script());
  app = await startApp();
  await app.waitReady('main');
  await query(`window.location.hash = '#/plugin-manager'; return true`);
  await waitFor('the source manager page', () =>
    query<boolean>(`return !!document.querySelector('.p-plugin-manager') || null`),
  );
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function installFromFile(path: string): Promise<void> {
  await app.click('main', '[data-action="install"]');
  await waitFor('the install dialog', () =>
    query<boolean>(`return !!document.querySelector('.plugin-install') || null`),
  );
  await query(
    `[...document.querySelectorAll('.plugin-install [role="tab"]')].find((tab) => tab.textContent.includes('本地安装')).click(); return true`,
  );
  await app.click('main', '[data-action="choose-file"]');
  await answerFileDialog('选择插件', path);
}

it('starts empty and installs a script chosen in the file dialog', async () => {
  expect(await query<string>(`return document.querySelector('.p-plugin-manager').textContent`)).toContain(
    '尚未导入音源',
  );
  await installFromFile(scriptFile);

  await toastContaining('插件安装成功');
  const shown = await waitFor('the source card', card);
  // The script's name carries its version; the card shows it once, beside the name.
  expect(shown).toMatchObject({ name: '本机音源', version: 'v2.1.0', checked: 'true' });
  expect(shown.badges).toEqual(['酷我音乐：未检测']);
  expect(await query<boolean>(`return !!document.querySelector('.plugin-install')`)).toBe(false);
  expect(
    await query<string>(`return document.querySelector('.p-plugin-manager__summary').textContent`),
  ).toContain('共 1 个音源');
});

it('refuses a script that throws while it loads with its own error, logged under its header name', async () => {
  const broken = join(folder, 'broken-source.js');
  writeFileSync(
    broken,
    `/*!\n * @name 坏音源\n * @version 1.0.0\n */\nthrow new Error('缺少依赖 crypto-js');\n`,
  );
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(broken);
  expect(await toastContaining('安装失败')).toContain('音源脚本出错：Error: 缺少依赖 crypto-js');
  await app.click('main', '.plugin-install .modal__close');
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
  const logs = await waitFor('the log line of the script', async () => {
    const reply = await app.invoke('main', 'get_diagnostic_logs');
    const text = JSON.stringify(reply.value ?? '');
    return text.includes('坏音源') ? text : null;
  });
  expect(logs).toContain('缺少依赖 crypto-js');
});

it('refuses a script whose header runs a key into its value, naming the line', async () => {
  const runTogether = join(folder, 'run-together.js');
  writeFileSync(
    runTogether,
    `/*!\n * @name专用音源\n * @version 1.0.0\n */\nconst { EVENT_NAMES, on, send } = lx;\non(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));\nsend(EVENT_NAMES.inited, { sources: { kw: { name: '专用', type: 'music', actions: ['musicUrl'] } } });\n`,
  );
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(runTogether);
  expect(await toastContaining('安装失败')).toContain(
    '音源脚本头部第 2 行「* @name专用音源」无法识别：「@name」与后面的内容之间需要一个空格',
  );
  await app.click('main', '.plugin-install .modal__close');
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
});

it('switches the script off and on again, and the settings file follows', async () => {
  await app.click('main', '.source-card [role="switch"]');
  await waitFor('the switch to turn off', async () => (await card())?.checked === 'false');
  await waitFor('the settings file to say off', async () =>
    Object.values(storedMeta()).some((meta) => meta.enabled === false),
  );

  await app.click('main', '.source-card [role="switch"]');
  await waitFor('the switch to turn on', async () => (await card())?.checked === 'true');
  await toastContaining('已使用音源：本机音源 v2.1.0，其他音源已禁用');
  await waitFor('the settings file to say on', async () =>
    Object.values(storedMeta()).every((meta) => meta.enabled !== false),
  );
});

it('shows the description with its scripts, handlers and script links removed', async () => {
  // The check's toast sits above dialogs at the top right, where the dialog's close button can be.
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await app.click('main', '.source-card [aria-label="插件说明"]');
  const body = await waitFor('the description', () =>
    query<{ html: string; links: (string | null)[] } | null>(
      `const body = document.querySelector('.plugin-description__body');
       return body && { html: body.innerHTML, links: [...body.querySelectorAll('a')].map((a) => a.getAttribute('href')) };`,
    ),
  );
  expect(body.html).not.toMatch(/<script|onerror|javascript:/i);
  expect(body.links).toEqual([null, 'https://example.org/home']);
  await sleep(300);
  expect(await query(`return window.__hit ?? null`)).toBeNull();
  await app.click('main', '.plugin-description .modal__close');
  await waitFor('the dialog to close', () =>
    query<boolean>(`return document.querySelector('.modal__backdrop') ? null : true`),
  );
});

it('lets scripts reach this machine and the local network through the page switch', async () => {
  const configFile = join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
  const allowed = () =>
    existsSync(configFile)
      ? JSON.parse(readFileSync(configFile, 'utf8'))['plugin.allowPrivateNetwork']
      : undefined;
  expect(allowed()).not.toBe(true);
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await app.click('main', '.p-plugin-manager__network [role="switch"]');
  await waitFor('the setting to be saved', async () => allowed() === true);
  expect(
    await query(`return document.querySelector('.p-plugin-manager__network [role="switch"]').ariaChecked`),
  ).toBe('true');
});

// The song server is on this machine: the check reaches it once the user has allowed that above.
it('checks the source against the song server on this machine', async () => {
  // The toasts of the switch sit over the page's top right corner until they fade.
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await app.click('main', '[data-action="check"]');
  expect(await toastContaining('检测完成')).toContain('检测完成：1 个可用，0 个不可用，0 个无法检测');
  expect(await card()).toMatchObject({ states: ['available'], badges: ['酷我音乐：可用'] });
});

it('updates the script from its update address only once the user confirms it', async () => {
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await app.click('main', '.source-card [data-action="update"]');
  const shown = await waitFor('the confirmation', () =>
    query<string | null>(`return document.querySelector('.confirm-modal__description')?.textContent ?? null`),
  );
  // The address is shown before anything is fetched from it.
  expect(shown).toBe(`${base}/update.js`);
  expect(updateFetches).toBe(0);
  await app.click('main', '.confirm-modal .btn--primary');
  await toastContaining('已更新音源：本机音源');
  await waitFor('the card to show the new version', async () => (await card())?.version === 'v2.2.0');
  expect(updateFetches).toBe(1);
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
});

// A file has no address to tie two texts together: the newer file replaces the installed one
// only once the user agrees, and the same version again is refused in words.
it('replaces the script with a newer file of its name after asking, and refuses the same again', async () => {
  const newer = join(folder, 'local-source-new.js');
  writeFileSync(newer, script('v2.3.0'));
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(newer);
  const asked = await waitFor('the replace question', () =>
    query<string | null>(`return document.querySelector('.confirm-modal')?.textContent ?? null`),
  );
  expect(asked).toContain('替换已安装的音源');
  expect(asked).toContain('v2.2.0');
  expect(asked).toContain('v2.3.0');
  await app.click('main', '.confirm-modal .btn--primary');
  await toastContaining('插件安装成功');
  await waitFor('the card to show the newer version', async () => (await card())?.version === 'v2.3.0');
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);

  // Another text of the same version: nothing newer to install.
  writeFileSync(newer, `${script('v2.3.0')}// 重新打包\n`);
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(newer);
  expect(await toastContaining('无需安装')).toContain('已安装的同名音源版本 v2.3.0 不低于 v2.3.0');
  await app.click('main', '.plugin-install .modal__close');
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(1);
});

it('uninstalls the script after the confirmation', async () => {
  const stored = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-plugins');
  await app.click('main', '.source-card [data-action="uninstall"]');
  await waitFor('the confirmation', () =>
    query<boolean>(`return !!document.querySelector('.confirm-modal') || null`),
  );
  // The dialog tells this script from any other of its name: the file it came from and the day.
  const day = new Date();
  const on = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  expect(await query<string>(`return document.querySelector('.confirm-modal').textContent`)).toContain(
    `确定要卸载音源「本机音源 v2.3.0（local-source-new.js · ${on}）」吗？`,
  );
  await app.click('main', '.confirm-modal .btn--danger');
  await toastContaining('已成功卸载音源：本机音源 v2.3.0');
  await waitFor('the card to go', async () => (await card()) === null);
  expect(existsSync(stored) ? execFileSync('ls', [stored], { encoding: 'utf8' }).trim() : '').toBe('');
});

async function installFromAddress(address: string): Promise<void> {
  await app.click('main', '[data-action="install"]');
  await waitFor('the install dialog', () =>
    query<boolean>(`return !!document.querySelector('.plugin-install [data-field="address"]') || null`),
  );
  await app.type('main', '.plugin-install [data-field="address"]', `${address}\uE007`);
}

it('says in Chinese why an install is refused and what to do: no source script, from an address or a file, and a file that is gone', async () => {
  const silent = join(folder, 'silent-source.js');
  writeFileSync(
    silent,
    `/*!\n * @name 无源音源\n * @version 1.0.0\n */\nglobalThis.lx.send(globalThis.lx.EVENT_NAMES.inited, { sources: {} });\n`,
  );
  const notScript =
    '安装失败: 这不是可用的音源脚本，或脚本没有声明任何音源；请换用洛雪音源脚本（.js）的链接或文件';
  const cases: [string, () => Promise<void>][] = [
    ['an address serving "hello world"', () => installFromAddress(`${base}/hello.js`)],
    ['a script whose inited names no source', () => installFromFile(silent)],
  ];
  for (const [what, install] of cases) {
    await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
    await install();
    expect(await toastContaining('安装失败'), what).toBe(notScript);
    await app.click('main', '.plugin-install .modal__close');
  }

  // A file that is gone by the time it is read: a link whose target was removed.
  const gone = join(folder, 'gone-source.js');
  symlinkSync(join(folder, 'removed.js'), gone);
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(gone);
  expect(await toastContaining('安装失败')).toBe(
    '安装失败: 无法读取插件文件；请确认文件仍在原处且可以读取，再重新选择',
  );
  await app.click('main', '.plugin-install .modal__close');
  expect(await query<number>(`return document.querySelectorAll('.source-card').length`)).toBe(0);
});

it('installs a script whose header runs its name into the text when it announces a source', async () => {
  const runTogether = join(folder, 'run-together-working.js');
  writeFileSync(
    runTogether,
    `/*!\n * @name专用音源\n * @version 1.0.0\n */\nconst { EVENT_NAMES, on, send } = globalThis.lx;\non(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));\nsend(EVENT_NAMES.inited, { sources: { kw: { name: '专用', type: 'music', actions: ['musicUrl'] } } });\n`,
  );
  await waitFor('the toasts to fade', async () => (await toasts()).length === 0);
  await installFromFile(runTogether);
  await toastContaining('插件安装成功');
  const shown = await waitFor('the source card', card);
  // The header's name is not read: the name written in the text stands in for it.
  expect(shown).toMatchObject({ name: '专用', version: 'v1.0.0', badges: ['酷我音乐：未检测'] });
});
