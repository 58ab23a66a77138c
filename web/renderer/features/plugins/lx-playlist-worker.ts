// Reads an LX playlist file off the main window's thread: the file's bytes, their inflation and
// the JSON they hold never touch the page. The lists go back in slices of songs, each as the JSON
// text of its songs: the page keeps the texts and makes objects only of the songs a sheet takes.
import { LxPlaylistError, readLxPlaylistAt } from './lx-playlist';
import type { PlaylistReply } from './lx-playlist-reader';

const ITEMS_PER_MESSAGE = 2000;

const post = (reply: PlaylistReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<{ address?: unknown }>) => {
  const { address } = event.data ?? {};
  if (typeof address !== 'string') return post({ kind: 'failed', failure: 'unreadable' });
  readLxPlaylistAt(address).then(
    (lists) => {
      lists.forEach((list, index) => {
        post({ kind: 'list', index, name: list.name, skipped: list.skipped });
        for (let from = 0; from < list.musicItems.length; from += ITEMS_PER_MESSAGE) {
          const items = list.musicItems.slice(from, from + ITEMS_PER_MESSAGE);
          post({ kind: 'items', index, text: JSON.stringify(items), count: items.length });
        }
      });
      post({ kind: 'done', lists: lists.length });
    },
    (error: unknown) =>
      post({ kind: 'failed', failure: error instanceof LxPlaylistError ? error.kind : 'unreadable' }),
  );
});
