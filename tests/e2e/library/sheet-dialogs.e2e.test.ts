import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// A user's own sheet in the real main window: the sidebar's button creates it through the create
// dialog, the sidebar's menu renames it and, after a confirmation, deletes it.
let app: RunningApp;

const { texts, sidebarSheets, clickText, typeInDialog, rightClickSidebar, sheetSongs } = sheetPageDriver(
  () => app,
);

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

it('creates a sheet from the sidebar, renames it and deletes it after a confirmation', async () => {
  await app.click('main', '.l-sidebar__group-button[aria-label="新建歌单"]');
  await waitFor('the create dialog', () => texts('[role="dialog"] .modal__title'), {
    until: (titles) => titles.includes('新建歌单'),
  });
  expect(await typeInDialog('  夜跑  ')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');

  await waitFor('the new sheet in the sidebar', sidebarSheets, { until: (items) => items.includes('夜跑') });
  expect(await sheetSongs('夜跑')).toEqual([]);

  expect(await rightClickSidebar('夜跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '重命名歌单')).toBe(true);
  await waitFor('the rename dialog', () => texts('[role="dialog"] .modal__title'), {
    until: (titles) => titles.includes('重命名歌单'),
  });
  expect(await typeInDialog('晨跑')).toBe(true);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await waitFor('the renamed sheet', sidebarSheets, {
    until: (items) => items.includes('晨跑') && !items.includes('夜跑'),
  });

  expect(await rightClickSidebar('晨跑')).toBe(true);
  expect(await clickText('[role="menuitem"]', '删除歌单')).toBe(true);
  await waitFor('the confirmation', () => texts('.confirm-modal__message'), {
    until: (messages) => messages.includes('删除歌单: 晨跑?'),
  });
  expect(await sheetSongs('晨跑')).toEqual([]);
  await app.click('main', '[role="dialog"] .modal__footer .btn--primary');
  await waitFor('the sheet to go', sidebarSheets, { until: (items) => !items.includes('晨跑') });
  expect(await sheetSongs('晨跑')).toBeNull();
});
