// Reads a song list answer off the main window's thread: decoding and parsing tens of megabytes
// and making a hundred thousand songs of them held the window for over a second.
import { sendDailySongs, type SongsReply } from './song-lists';

const post = (reply: SongsReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<{ bytes?: unknown }>) => {
  const bytes = event.data?.bytes;
  if (!(bytes instanceof ArrayBuffer)) return post({ kind: 'refused', reason: 'no answer to read' });
  sendDailySongs(bytes, post);
});
