import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// Where a source shows up, the user reads the catalogue's name ("酷我音乐"), never the script's
// internal platform key; and a script whose name ends with its version shows that version once.
let app: RunningApp;

const SCRIPT = `/*!
 * @name 本机测试音源 v1.0.0
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));
send(EVENT_NAMES.inited, { sources: {
  kw: { name: '本机测试音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] },
  tx: { name: '本机测试音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] },
} });`;

const page = <T>(expression: string) => app.execute<T>('main', `return ${expression};`);
const texts = (selector: string) =>
  page<string[]>(`[...document.querySelectorAll('${selector}')].map((node) => node.textContent.trim())`);

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  const installed = await app.executeAsync<unknown>(
    'main',
    `const [code, done] = arguments;
     window['@infra/plugin-manager'].installPluginFromCode(code).then(done, (e) => done(String(e)));`,
    SCRIPT,
  );
  expect(installed).toEqual({ success: true });
});

afterAll(() => app?.stop());

it('names the script once with its version and its catalogues by their names', async () => {
  await page(`(location.hash = '#/plugin-manager', true)`);
  const card = await waitFor('the source card', () =>
    page<{ name: string; version: string; badges: string[] } | null>(
      `(() => { const card = document.querySelector('.source-card');
         return card ? { name: card.querySelector('.source-card__name').textContent,
                         version: card.querySelector('.source-card__version').textContent,
                         badges: [...card.querySelectorAll('.source-card__platform')].map((b) => b.textContent.trim()) } : null; })()`,
    ),
  );
  expect(card).toEqual({ name: '本机测试音源', version: 'v1.0.0', badges: ['酷我音乐', 'QQ音乐'] });
});

it.each([
  ['the toplist tabs', '/toplist', '.p-browse__source-tabs [role="tab"]'],
  ['the search chips', '/search/晴天', '.p-browse__chips button'],
])('labels %s with the catalogue names', async (_what, path, selector) => {
  await page(`(location.hash = '#${path}', true)`);
  const labels = await waitFor(`labels at ${path}`, () => texts(selector), {
    until: (list) => list.length > 0,
  });
  expect(labels).toContain('酷我音乐');
  expect(labels.every((label) => !label.includes('-'))).toBe(true);
});

it('tells apart the search chips of two scripts that offer the same catalogue', async () => {
  const second = SCRIPT.replace('@name 本机测试音源 v1.0.0', '@name 第二音源').replace(
    /name: '本机测试音源'/g,
    "name: '第二音源'",
  );
  expect(await app.installScript(second)).toEqual({ success: true });
  await page(`(location.hash = '#/search/七里香', true)`);
  const labels = await waitFor('chips of both scripts', () => texts('.p-browse__chips button'), {
    until: (list) => list.length === 4,
  });
  expect([...labels].sort()).toEqual(
    [
      '本机测试音源 v1.0.0 · 酷我音乐',
      '本机测试音源 v1.0.0 · QQ音乐',
      '第二音源 v1.0.0 · 酷我音乐',
      '第二音源 v1.0.0 · QQ音乐',
    ].sort(),
  );
});
