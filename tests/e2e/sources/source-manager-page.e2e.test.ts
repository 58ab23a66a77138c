import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

// The source manager page at the default window size with three scripts, the one in use carrying
// its whole change note in its name and version: the header keeps its buttons in view, and
// reordering by dragging tells only of moves that happen.
let app: RunningApp;
let folder: string;

const LONG_VERSION = '7.1.3 - 修复换源失败问题，优化音源回退逻辑';

const script = (name: string, version: string) => `/*!
 * @name ${name}
 * @version ${version}
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('unsupported')));
send(EVENT_NAMES.inited, { sources: { kw: { name: '${name}', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

const cardNames = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('.p-plugin-manager__list .source-card__name')].map((n) => n.textContent);`,
  );

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  // The script in use comes from a file, whose name the page names beside it.
  folder = mkdtempSync(join(tmpdir(), 'ulvo-source-page-'));
  const file = join(folder, 'lx-music-source-liuyin-7.1.3.js');
  writeFileSync(file, script(`六音音源 v${LONG_VERSION}`, LONG_VERSION));
  expect(
    await app.run('main', `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]));`, file),
  ).toEqual({ success: true });
  for (const name of ['第二音源', '第三音源'])
    expect(await app.installScript(script(name, '1.0.0'))).toEqual({ success: true });
  await app.execute('main', `location.hash = '#/plugin-manager';`);
  await waitFor('three cards', cardNames, { until: (names) => names.length === 3 });
  // The first script is put in use with its switch (installing the others put the last in use).
  const key = await app.execute<string>(
    'main',
    `return [...document.querySelectorAll('.source-card')].find((card) =>
       card.querySelector('.source-card__name').textContent === '六音音源').dataset.sourceKey;`,
  );
  const toggle = `.source-card[data-source-key="${key}"] [role="switch"]`;
  await app.click('main', toggle);
  await app.waitForPage(
    'main',
    `return document.querySelector(arguments[0])?.getAttribute('aria-checked') === 'true' &&
       document.querySelector('.p-plugin-manager__list .source-card__name').textContent === '六音音源';`.replace(
      'arguments[0]',
      JSON.stringify(toggle),
    ),
  );
});

afterAll(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const today = () => {
  const now = new Date();
  const two = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
};

interface Header {
  page: number;
  buttons: number[];
  current: { text: string; title: string | null; right: number; lines: number; cut: boolean };
  countLines: number;
  count: string;
}

it('keeps the buttons in view beside a long name in use and the count on one line', async () => {
  const header = await app.execute<Header>(
    'main',
    `const box = (s) => document.querySelector(s).getBoundingClientRect();
     const lines = (node) => {
       const range = document.createRange();
       range.selectNodeContents(node);
       return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
     };
     const current = document.querySelector('.p-plugin-manager__current');
     const count = document.querySelector('.p-plugin-manager__count');
     return {
       page: box('.p-plugin-manager').right,
       buttons: ['[data-action="check"]', '[data-action="install"]'].map((s) => box('.p-plugin-manager__toolbar ' + s).right),
       current: { text: current.textContent, title: current.getAttribute('title'), right: current.getBoundingClientRect().right,
                  lines: lines(current), cut: current.scrollWidth > current.clientWidth },
       countLines: lines(count), count: count.textContent };`,
  );
  for (const right of header.buttons) expect(right, JSON.stringify(header)).toBeLessThanOrEqual(header.page);
  expect(header.current.right).toBeLessThanOrEqual(header.page);
  const whole = `当前音源：六音音源 v${LONG_VERSION}（lx-music-source-liuyin-7.1.3.js · ${today()}）`;
  // Either the line wraps or it ends in an ellipsis with the whole text on hover.
  expect(
    header.current.lines > 1 || (header.current.cut && header.current.title === whole),
    JSON.stringify(header),
  ).toBe(true);
  expect(header.count).toBe('共 3 个音源');
  expect(header.countLines).toBe(1);
});

// Drags a card by its handle onto the middle of another card with the pointer, once the cards
// stand still (they slide back after a drop) with both in view.
async function dragCard(from: number, onto: number) {
  let last = '';
  const points = await waitFor('the cards to stand still', async () => {
    const now = await app.execute<{ from: [number, number]; to: [number, number] }>(
      'main',
      `const cards = document.querySelectorAll('.p-plugin-manager__list .source-card');
         cards[arguments[1]].scrollIntoView({ block: 'start' });
         const middle = (node) => { const b = node.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; };
         return { from: middle(cards[arguments[0]].querySelector('.source-card__handle')), to: middle(cards[arguments[1]]) };`,
      from,
      onto,
    );
    const still = JSON.stringify(now) === last;
    last = JSON.stringify(now);
    return still && now;
  });
  const at = ([x, y]: [number, number]) => ({ type: 'pointerMove', duration: 60, origin: 'viewport', x, y });
  const [fx, fy] = points.from;
  const [tx, ty] = points.to;
  await app.pointerActions('main', [
    { type: 'pointerMove', duration: 0, origin: 'viewport', x: fx, y: fy },
    { type: 'pointerDown', button: 0 },
    at([fx, fy - 10]),
    ...[1, 2, 3, 4, 5].map((step) => at([tx, Math.round(fy + ((ty - fy) * step) / 5)])),
    { type: 'pause', duration: 200 },
    at([tx, ty + 1]),
    { type: 'pointerUp', button: 0 },
  ]);
}

// What the page has told assistive technology about the drag, once it holds `text`.
const announced = (text: string) =>
  waitFor(
    `the announcement ${text}`,
    () =>
      app.execute<string>(
        'main',
        `return [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((n) => n.textContent).join('|');`,
      ),
    { until: (told) => told.includes(text) },
  );

it('tells of a drop onto the script in use as no move, and of a real move where it landed', async () => {
  const before = await cardNames();
  expect(before[0]).toBe('六音音源');

  await dragCard(1, 0);
  const told = await announced('已放下「第二音源 v1.0.0」');
  expect(told).not.toContain('放到');
  expect(await cardNames()).toEqual(before);

  await dragCard(2, 0);
  await announced('已将「第三音源 v1.0.0」放到第 2 位');
  await waitFor('the new order', cardNames, {
    until: (names) => names.join() === ['六音音源', '第三音源', '第二音源'].join(),
  });
});
