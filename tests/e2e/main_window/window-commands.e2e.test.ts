// The window buttons' commands act on the window that sends them.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../harness';

let app: RunningApp;
const byTitle = (title: string) => app.x11Windows().find((window) => window.title === title);

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
});

afterAll(() => app?.stop());

it('toggle_visible from the lyric window shows and hides that window, not the main one', async () => {
  // A window that was never shown has no X window yet.
  expect(byTitle('Ulvo Lyric')?.mapped ?? false).toBe(false);
  expect(await app.invoke('lyric', 'toggle_visible')).toEqual({ ok: true, value: null });
  await waitFor('the lyric window to show', () => byTitle('Ulvo Lyric')?.mapped === true);
  expect(await app.invoke('lyric', 'toggle_visible')).toEqual({ ok: true, value: null });
  await waitFor('the lyric window to hide', () => byTitle('Ulvo Lyric')?.mapped === false);
  expect(byTitle('UlvoPlayer')?.mapped).toBe(true);
});

it('toggle_maximize fills the screen and gives the size back', async () => {
  const before = byTitle('UlvoPlayer')!;
  await app.invoke('main', 'toggle_maximize');
  await waitFor('the window to grow', () => byTitle('UlvoPlayer')!.width > before.width);
  expect(byTitle('UlvoPlayer')!.width).toBeGreaterThan(1500);
  await app.invoke('main', 'toggle_maximize');
  await waitFor('the window to shrink', () => byTitle('UlvoPlayer')!.width === before.width);
});
