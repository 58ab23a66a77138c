import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

// A user's own sheet in the real main window: the sidebar's button creates it through the create
// dialog, the sidebar's menu renames it and, after a confirmation, deletes it.
let app: RunningApp;

const page = <T>(expression: string, ...args: unknown[]) =>
  app.execute<T>('main', `return ${expression};`, ...args);

async function until<T>(
  what: string,
  read: () => Promise<T>,
  ok: (value: T) => boolean,
  limitMs = 20_000,
): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const texts = (selector: string) =>
  page<string[]>(
    `[...document.querySelectorAll(arguments[0])].map((node) => node.textContent.trim())`,
    selector,
  );
const sidebarSheets = () => texts('.l-sidebar__item-text');

// Clicks the first element of `selector` whose text holds `text`.
function clickText(selector: string, text: string) {
  return page<boolean>(
    `(() => { const node = [...document.querySelectorAll(arguments[0])].find((n) => n.textContent.includes(arguments[1]));
       if (node) node.click(); return !!node; })()`,
    selector,
    text,
  );
}

// Types into the open dialog's field the way React sees typing.
function typeInDialog(text: string) {
  return page<boolean>(
    `(() => { const input = document.querySelector('[role="dialog"] input');
       if (!input) return false;
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
       input.dispatchEvent(new Event('input', { bubbles: true }));
       return true; })()`,
    text,
  );
}

function rightClickSidebar(title: string) {
  return page<boolean>(
    `(() => { const item = [...document.querySelectorAll('.l-sidebar__item')].find((n) => n.textContent.trim() === arguments[0]);
       if (!item) return false;
       const box = item.getBoundingClientRect();
       item.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + 5 }));
       return true; })()`,
    title,
  );
}

const sheetSongs = (title: string) =>
  app.executeAsync<string[] | null>(
    'main',
    `const [title, done] = arguments;
     const sheets = window['@infra/music-sheet'];
     sheets.getAllSheets().then(async (all) => {
       const sheet = all.find((s) => s.title === title);
       done(sheet ? (await sheets.getSheetDetail(sheet.id)).musicList.map((m) => m.title) : null);
     });`,
    title,
  );

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
}, 120_000);

afterAll(async () => {
  await app?.stop();
});

it('creates a sheet from the sidebar, renames it and deletes it after a confirmation', async () => {
  await app.click('main', '.l-sidebar__group-button[aria-label="新建歌单"]');
  await until(
    'the create dialog',
    () => texts('[role="dialog"] .modal__title'),
    (titles) => titles.includes('新建歌单'),
  );
  expect(await typeInDialog('  夜跑  ')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');

  await until('the new sheet in the sidebar', sidebarSheets, (items) => items.includes('夜跑'));
  expect(await sheetSongs('夜跑')).toEqual([]);

  expect(await rightClickSidebar('夜跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '重命名歌单')).toBe(true);
  await until(
    'the rename dialog',
    () => texts('[role="dialog"] .modal__title'),
    (titles) => titles.includes('重命名歌单'),
  );
  expect(await typeInDialog('晨跑')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await until(
    'the renamed sheet',
    sidebarSheets,
    (items) => items.includes('晨跑') && !items.includes('夜跑'),
  );

  expect(await rightClickSidebar('晨跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '删除歌单')).toBe(true);
  await until(
    'the confirmation',
    () => texts('.confirm-modal__message'),
    (messages) => messages.includes('删除歌单: 晨跑?'),
  );
  expect(await sheetSongs('晨跑')).toEqual([]);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await until('the sheet to go', sidebarSheets, (items) => !items.includes('晨跑'));
  expect(await sheetSongs('晨跑')).toBeNull();
}, 90_000);
