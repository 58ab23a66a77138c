import type { RunningApp } from '../harness';

// Drives the sidebar's sheets and the sheet dialogs of the real main window the way a user does.
export function sheetPageDriver(current: () => RunningApp) {
  const app = {
    execute: <T>(label: string, script: string, ...args: unknown[]) =>
      current().execute<T>(label, script, ...args),
    executeAsync: <T>(label: string, script: string, ...args: unknown[]) =>
      current().executeAsync<T>(label, script, ...args),
  };

  const page = <T>(expression: string, ...args: unknown[]) =>
    app.execute<T>('main', `return ${expression};`, ...args);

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

  return { page, texts, sidebarSheets, clickText, typeInDialog, rightClickSidebar, sheetSongs };
}
