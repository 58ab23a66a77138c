import { expect } from 'vitest';
import type { RunningApp } from '../harness';

// What the backup and sync tests do to an app's library and settings, through its own services.

export const DAV_USER = 'ulvo';
export const DAV_PASSWORD = 'dav-Passw0rd';

export const track = (id: string) => ({
  platform: 'kw',
  id,
  title: `歌 ${id}`,
  artist: '歌手',
  album: '专辑',
});

export type SyncResult = { success: boolean; direction?: string; error?: string; note?: string };

/** Every user sheet by title, with its song ids in order. */
export function sheetsOf(app: RunningApp): Promise<Record<string, string[]>> {
  return app.run<Record<string, string[]>>(
    'main',
    `const sheets = window['@infra/music-sheet'];
     answer(sheets.getExportableSheets().then(async (list) => {
       const out = {};
       for (const s of list) out[s.title] = (await sheets.getSheetMusicRaw(s.id)).map((m) => String(m.id));
       return out;
     }));`,
  );
}

/** Adds songs to the sheet of that title, creating it when missing. */
export function addSongs(app: RunningApp, title: string, ids: string[]): Promise<unknown> {
  return app.run(
    'main',
    `const [title, items] = arguments;
     const sheets = window['@infra/music-sheet'];
     answer(sheets.getAllSheets().then(async (list) => {
       const found = list.find((s) => s.title === title) ?? (await sheets.createSheet({ title }));
       return sheets.addMusic(found.id, items);
     }));`,
    title,
    ids.map(track),
  );
}

// The shape hash the app keeps of a list of sheets (ids, titles, song keys), as another device
// that is up to date names the file its upload replaced.
export function sheetsHashOf(
  sheets: ReadonlyArray<{
    id: string;
    title: string;
    musicList: ReadonlyArray<{ platform?: string; id: unknown }>;
  }>,
): string {
  const text = JSON.stringify(
    sheets.map((s) => ({
      id: s.id,
      title: s.title,
      keys: s.musicList.map((m) => `${m.platform}\u0000${String(m.id)}`),
    })),
  );
  let h1 = 2166136261;
  let h2 = 2654435769;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 16777619) >>> 0;
    h2 = Math.imul(h2 ^ c, 2246822507) >>> 0;
  }
  const hex8 = (value: number) => value.toString(16).padStart(8, '0');
  return hex8(h1) + hex8(h2) + text.length.toString(16);
}

/** Removes songs from the sheet of that title, as the sheet's menu does. */
export function removeSongs(app: RunningApp, title: string, ids: string[]): Promise<unknown> {
  return app.run(
    'main',
    `const [title, items] = arguments;
     const sheets = window['@infra/music-sheet'];
     answer(sheets.getAllSheets().then((list) => sheets.removeMusic(list.find((s) => s.title === title).id, items)));`,
    title,
    ids.map(track),
  );
}

export const syncNow = (app: RunningApp) =>
  app.run<SyncResult>('main', `answer(window['@infra/backup'].syncWebDAV())`);

/** Sets the app's settings by its own command; the app must take them. */
export async function configure(app: RunningApp, config: Record<string, unknown>): Promise<void> {
  const reply = await app.invoke('main', 'app_config_set', { config });
  expect(reply.ok).toBe(true);
}

export const davAccount = (url: string, autoSync?: boolean) => ({
  'backup.webdav.url': url,
  'backup.webdav.username': DAV_USER,
  'backup.webdav.password': DAV_PASSWORD,
  ...(autoSync === undefined ? {} : { 'backup.webdav.autoSync': autoSync }),
});
